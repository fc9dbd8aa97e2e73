// Why a file could not be opened, sized or read: a small set of causes the
// tool and the reports can put in words, with the platform's own code
// (errno natively, GetLastError on Windows) kept beside it.
#pragma once

#include <cstdint>

namespace qm {

enum class FileCause : uint32_t {
    None = 0,
    NotFound,      // no such file or folder on the way
    AccessDenied,  // permission
    InUse,         // another program holds it without sharing
    IsFolder,
    NotRegularFile,  // a FIFO, a device, a socket
    NameTooLong,     // the path is longer than the platform takes
    BadName,         // the name cannot be represented for the platform
    IoError,         // the device failed
    Other,
    // The process's own limits, not the file's: a load that meets them
    // fails as a whole rather than leave out segments that are there.
    TooManyOpenFiles,  // the process (or the system) has no descriptor left
    OutOfMemory,       // the system could not give the open what it needs
    // Not the platform's: a file that ends before bytes it held when it was
    // loaded (cut or rewritten since). Its reads give fewer bytes, no error.
    Shortened,
    // Not the platform's: the file is the segment list being loaded, which
    // is never one of its own segments.
    IsTheList,
    // Of a followed recording's segment: every name of the file is gone, or
    // its bytes were written over (same size or less, another modification
    // time) after they were served.
    Deleted,
    Rewritten,
    // Not the platform's: a segment opened at its first read is not the file
    // the load's listing found under its name (another file put there, or
    // one rewritten since).
    Replaced,
};

struct FileError {
    FileCause cause = FileCause::None;
    uint32_t code = 0;  // errno or the Windows error code; 0 when none applies

    bool Failed() const { return cause != FileCause::None; }
    bool IsProcessLimit() const { return cause == FileCause::TooManyOpenFiles || cause == FileCause::OutOfMemory; }
};

// "not found", "access denied", ...; never null.
const char* FileCauseText(FileCause cause);
// The stable lower-case key of a cause, for machine-read output ("not-found").
const char* FileCauseKey(FileCause cause);

// The cause of an errno or a Windows error code (whichever platform this is).
FileError FileErrorFromCode(uint32_t code);

}  // namespace qm
