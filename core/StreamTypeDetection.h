// Decides the media subtype of a stream from the first bytes of its first file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/PlatformTypes.h"
#include "core/StreamKinds.h"

namespace qm {

// True, with the kind written, when a probe recognises the file; false, with
// nothing written, when none does or the file cannot be opened.
bool DetectStreamKind(const std::string& path, StreamKind* kind);

// The same, as the kind's subtype.
bool DetectStreamSubtype(const std::string& path, GUID* subtype);

// Whether the bytes hold a start code followed by an H.264 sequence parameter
// set (a byte whose low five bits are 7).
bool HasSequenceParameterSet(const BYTE* buffer, size_t length);

// Looks for the next start code 00 00 01, walking the buffer in pairs of bytes
// at even offsets. Returns the bytes consumed: up to and including the byte
// that follows the code, written to *nextByte; or the whole length, with -1,
// when there is no code or nothing follows it.
size_t FindNextStartCode(const BYTE* buffer, size_t length, int* nextByte);

}  // namespace qm
