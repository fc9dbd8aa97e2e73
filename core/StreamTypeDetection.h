// Decides the media subtype of a stream from the first bytes of its first file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/PlatformTypes.h"
#include "core/ProbeFile.h"
#include "core/StreamKinds.h"

namespace qm {

// True, with the kind written, when a probe recognises the file; false, with
// nothing written, when none does or the file cannot be opened. opensAsKind,
// when given, says whether the file begins as a stream of that kind: the
// other probes read the file's head, but the H.264 scan finds a parameter
// set anywhere in its first bytes, also in a piece cut from the middle of a
// stream, which a start code does not open.
bool DetectStreamKind(const std::string& path, StreamKind* kind, bool* opensAsKind = nullptr);
// The same for a file opened already.
bool DetectStreamKind(ProbeFile& file, StreamKind* kind, bool* opensAsKind = nullptr);

// The same, as the kind's subtype.
bool DetectStreamSubtype(const std::string& path, GUID* subtype);
bool DetectStreamSubtype(ProbeFile& file, GUID* subtype);

// Whether the bytes hold a start code followed by an H.264 sequence parameter
// set: a unit header of type 7 with its forbidden bit clear and a non-zero
// nal_ref_idc, then a known profile, zero reserved bits and a known level.
bool HasSequenceParameterSet(const BYTE* buffer, size_t length);

// Whether an H.264 byte stream's start code opens the bytes: zero bytes
// (two at least), then 01. A stream cut at any other byte does not.
bool OpensWithStartCode(const BYTE* buffer, size_t length);

// Looks for the next start code 00 00 01, walking the buffer in pairs of bytes
// at even offsets. Returns the bytes consumed: up to and including the byte
// that follows the code, written to *nextByte; or the whole length, with -1,
// when there is no code or nothing follows it.
size_t FindNextStartCode(const BYTE* buffer, size_t length, int* nextByte);

}  // namespace qm
