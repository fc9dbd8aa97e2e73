// What `quillmark cat` needs of the system to write its output safely: what
// a name leads to, a new file beside it that replaces it when complete, the
// identity of standard output, and a flag raised by an interruption.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ReadOnlyFile.h"

namespace qm::tool {

enum class TargetKind {
    // Nothing there yet, or a regular file: written beside and renamed over.
    Replaceable,
    // A device, FIFO, socket or symbolic link (whatever it points to):
    // written in place, never removed.
    InPlace,
    // A folder, or a name that cannot be looked at: refused (errno set).
    Unusable,
};

// Names are UTF-8, as the core takes them; on Windows they reach the
// system through its wide API, so a name in any language is the file meant.

// Opens the file at path with a C runtime mode ("wb", "r+b"); null with
// errno set.
std::FILE* OpenOutputFile(const std::string& path, const char* mode);

// What the name leads to now, a final symbolic link not followed.
TargetKind ClassifyTarget(const std::string& path);

// Which file a name leads to: the device and inode (on Windows the volume
// and file id), so that two names can be told to be one file.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t high = 0, low = 0;
    bool operator==(const FileIdentity& o) const { return volume == o.volume && high == o.high && low == o.low; }
    bool operator<(const FileIdentity& o) const {
        return volume != o.volume ? volume < o.volume : high != o.high ? high < o.high : low < o.low;
    }
};

// The identity of what the name leads to, links followed, exactly as the
// system reads the name; false when nothing can be looked at there.
bool IdentifyFile(const std::string& path, FileIdentity* identity);

// True when the stream is a terminal a person reads and types at (on
// Windows a console: the C runtime's test also counts NUL and other devices).
bool IsTerminal(std::FILE* stream);
// The width of the terminal the stream shows on, in columns; 80 where it
// does not say.
int TerminalColumns(std::FILE* stream);

// True when the name leads (through any symbolic links) to an existing
// regular file, whose contents a write would replace.
bool HoldsExistingFile(const std::string& path);

// Creates a new file in the folder of path, with the permissions an
// existing file there has (or those a new file would get), and opens it
// for writing. Null with errno set; *temporaryPath is its name otherwise.
std::FILE* CreateBeside(const std::string& path, std::string* temporaryPath);

// Puts the closed file temporaryPath in the place of path in one step,
// replacing what was there. False with errno set.
bool ReplaceWith(const std::string& temporaryPath, const std::string& path);

// Removes a file this process made; false with errno set.
bool RemoveMadeFile(const std::string& path);

// True when standard output is the existing file path (the same device and
// inode, or on Windows the same volume and file index).
bool IsStandardOutput(const std::string& path);

// True when the output named (standard output for "-") is the open file:
// asked of the file itself, so that its name is not looked up again.
bool OutputIsFile(const std::string& outPath, const ReadOnlyFile& file);
// The size and identity of the existing output named (standard output for
// "-"); false where there is none, or it cannot be told.
bool OutputFacts(const std::string& outPath, FileStat* facts);

// From now on the signals that would end the process (SIGHUP, SIGINT,
// SIGQUIT, SIGPIPE, SIGTERM, the timers' and limits'; on Windows, the
// console's Ctrl+C, Ctrl+Break and close) no longer end it but raise a flag that Interruption
// reports: the writer stops, cleans up and ends itself. A write blocked at
// the time fails instead of resuming.
void CatchInterruptions();
// The signal that arrived, or 0. On Windows Ctrl+C and Ctrl+Break count as
// SIGINT (2), the others as SIGTERM (15).
int Interruption();

}  // namespace qm::tool
