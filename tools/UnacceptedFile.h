// Why a file that no stream probe recognised is not joined, in words the
// user can act on: an empty file is said to be empty, a container of a kind
// the source does not read is named, with the kinds it does read.
#pragma once

#include <cstdint>
#include <string>

namespace qm::tool {

// The kinds of stream the source joins, for messages.
extern const char kAcceptedKinds[];

// What to call a container of a kind the source does not read ("an MP4 or
// QuickTime file") that the file's first bytes say it is; nullptr for none.
// Such a file is of a kind of its own, never a piece of a recording.
const char* ForeignKindName(const std::string& path);

// "empty (0 bytes)", "an MP4 or QuickTime file (the source accepts ...)",
// or "not a stream of a kind the source accepts (it accepts ...)" for a
// file of size bytes (-1: unknown) that no probe recognised.
std::string UnacceptedFileText(const std::string& path, int64_t size);

}  // namespace qm::tool
