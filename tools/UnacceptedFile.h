// Why a file that no stream probe recognised is not joined, in words the
// user can act on: an empty file is said to be empty, a container of a kind
// the source does not read is named, with the kinds it does read.
#pragma once

#include <cstdint>
#include <string>

namespace qm::tool {

// The kinds of stream the source joins, for messages.
extern const char kAcceptedKinds[];

// How much of a file's start the judgments below look at.
constexpr uint32_t kFileHeadBytes = 4096;

// What a file's first bytes say it is, judged once for every message about it.
struct FileHead {
    bool opened = false;  // the file opened (when false, nothing is known of it)
    bool empty = false;   // it opened, and no byte was read from it
    // What to call a container of a kind the source does not read ("an MP4
    // or QuickTime file"), or a text file, that the bytes say it is; nullptr
    // for none. Such a file is of a kind of its own, never a piece of a
    // recording.
    const char* foreignKind = nullptr;
};

// The head of a file that opened, of its first bytes (up to kFileHeadBytes)
// read already.
FileHead JudgeFileHead(const std::string& firstBytes);

// "empty (0 bytes)", "an MP4 or QuickTime file (the source accepts ...)",
// or "not a stream of a kind the source accepts (it accepts ...)" for a
// file of size bytes (-1: unknown) that no probe recognised, with that head.
std::string UnacceptedFileText(const FileHead& head, int64_t size);
// The same, reading the head of the file at path.
std::string UnacceptedFileText(const std::string& path, int64_t size);

}  // namespace qm::tool
