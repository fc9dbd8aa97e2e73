#include "core/StreamTypeDetection.h"

#include <array>
#include <optional>

#include "core/H264SequenceHeader.h"
#include "core/ProbeFile.h"
#include "core/StreamKinds.h"

namespace qm {

namespace {

constexpr uint32_t kPackHeader = 0x000001BA;
constexpr uint32_t kSequenceHeader = 0x000001B3;
constexpr uint32_t kExtensionStart = 0x000001B5;
constexpr uint32_t kVideoPacket = 0x000001E0;
constexpr uint32_t kRiff = 0x52494646;  // "RIFF"
constexpr uint32_t kAvi = 0x41564920;   // "AVI "
constexpr uint32_t kCdxa = 0x43445841;  // "CDXA"
constexpr uint8_t kSyncByte = 0x47;
constexpr uint32_t kH264ScanLength = 4096;

// The MPEG-1/MPEG-2 sequence header: after the code, one group of picture
// size, aspect ratio and frame rate, then one ending in the two quantiser
// matrix flags. What follows the matrices tells MPEG-2 (an extension) apart.
StreamKind ElementaryVideoKind(ProbeFile& file, int64_t at) {
    at += 4;
    uint32_t flags = file.GroupAt(at);
    at += 4;
    if (flags & 0x2) {
        // The intra matrix starts at bit 0 of the flags group, so the
        // non-intra flag ends up as bit 0 of its last group.
        uint32_t last = file.GroupAt(at + 60);
        at += 64;
        if (last & 0x1) at += 64;
    } else if (flags & 0x1) {
        at += 64;
    }
    return file.GroupAt(at) == kExtensionStart ? StreamKind::Mpeg2Video : StreamKind::Mpeg1Video;
}

// The probes that read the file head on; none when they fall through to the
// H.264 scan.
std::optional<StreamKind> ProbeHeaders(ProbeFile& file) {
    if (file.GroupAt(0) == kRiff && file.GroupAt(8) == kAvi) return StreamKind::Avi;

    // Whole zero groups are padding; a file of nothing but zeros ends with v 0.
    int64_t at = 0;
    uint32_t v = 0;
    for (;;) {
        BYTE b[4];
        uint32_t got = file.ReadAt(at, b, 4);
        if (got == 0) break;
        at += 4;
        v = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
        if (v != 0) break;
    }

    switch (v) {
    case kPackHeader:
        return (file.GroupAt(at) & (1u << 30)) ? StreamKind::Mpeg2Program : StreamKind::Mpeg1System;
    case kSequenceHeader:
        return ElementaryVideoKind(file, at);
    case kVideoPacket:
        return (file.GroupAt(at) & 0xC000) == 0x8000 ? StreamKind::Mpeg2Video : StreamKind::Mpeg1Video;
    case kRiff:
        if (file.GroupAt(at + 4) == kCdxa) return StreamKind::Mpeg1VideoCd;
        break;
    default:
        break;
    }

    // Transport checks look at fixed file offsets, however much padding came first.
    if ((v >> 24) == kSyncByte) {
        if (file.ByteAt(188) == kSyncByte && file.ByteAt(376) == kSyncByte) return StreamKind::Mpeg2Transport;
    } else if (file.ByteAt(4) == kSyncByte && file.ByteAt(196) == kSyncByte && file.ByteAt(388) == kSyncByte) {
        return StreamKind::Mpeg2TransportStride;
    }
    return std::nullopt;
}

// The levels (level_idc: ten times the level; 9 is level 1b).
constexpr uint8_t kLevels[] = {9, 10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 61, 62};

// A unit header byte and the bytes behind it that a sequence parameter set
// opens with. The low five bits alone (type 7) are also an MPEG-2 slice
// start code (00 00 01 07, 27, 47, 67), so the header's forbidden bit must be
// clear and its nal_ref_idc non-zero, and the profile, the constraint byte's
// reserved bits and the level must be values the standard defines.
bool IsSequenceParameterSet(BYTE header, const BYTE* rest, size_t length) {
    if (!h264::IsSequenceHeaderByte(header) || length < 3) return false;
    return h264::IsKnownProfile(rest[0]) && (rest[1] & 0x03) == 0 && h264::OneOf(kLevels, rest[2]);
}

}  // namespace

bool DetectStreamKind(const std::string& path, StreamKind* kind, bool* opensAsKind) {
    ProbeFile file(path);  // closed on every way out
    return DetectStreamKind(file, kind, opensAsKind);
}

bool DetectStreamKind(ProbeFile& file, StreamKind* kind, bool* opensAsKind) {
    if (!file.IsOpen()) return false;

    if (const std::optional<StreamKind> found = ProbeHeaders(file)) {
        if (kind) *kind = *found;
        if (opensAsKind) *opensAsKind = true;
        return true;
    }

    std::array<BYTE, kH264ScanLength> head;
    uint32_t got = file.ReadAt(0, head.data(), kH264ScanLength);
    if (got == 0 || !HasSequenceParameterSet(head.data(), got)) return false;
    if (kind) *kind = StreamKind::H264Elementary;
    if (opensAsKind) *opensAsKind = OpensWithStartCode(head.data(), got);
    return true;
}

bool DetectStreamSubtype(const std::string& path, GUID* subtype) {
    ProbeFile file(path);
    return DetectStreamSubtype(file, subtype);
}

bool DetectStreamSubtype(ProbeFile& file, GUID* subtype) {
    StreamKind kind;
    if (!DetectStreamKind(file, &kind)) return false;
    if (subtype) *subtype = *FactsOf(kind).subtype;
    return true;
}

bool HasSequenceParameterSet(const BYTE* buffer, size_t length) {
    size_t offset = 0;
    while (offset < length) {
        int next = -1;
        offset += FindNextStartCode(buffer + offset, length - offset, &next);
        // offset is now just behind the unit's header byte.
        if (next >= 0 && IsSequenceParameterSet(static_cast<BYTE>(next), buffer + offset, length - offset)) return true;
    }
    return false;
}

bool OpensWithStartCode(const BYTE* buffer, size_t length) {
    size_t zeros = 0;
    while (zeros < length && buffer[zeros] == 0) ++zeros;
    return zeros >= 2 && zeros < length && buffer[zeros] == 1;
}

size_t FindNextStartCode(const BYTE* buffer, size_t length, int* nextByte) {
    int unused;
    if (!nextByte) nextByte = &unused;
    *nextByte = -1;
    if (length < 2) return length;
    BYTE prev0 = 0xFF, prev1 = 0xFF;
    for (size_t i = 0; i + 1 < length; i += 2) {
        BYTE cur0 = buffer[i], cur1 = buffer[i + 1];
        size_t end;  // the offset of the code's 01
        if (prev1 == 0 && cur0 == 0 && cur1 == 1)
            end = i + 1;
        else if (prev0 == 0 && prev1 == 0 && cur0 == 1)
            end = i;
        else {
            prev0 = cur0;
            prev1 = cur1;
            continue;
        }
        if (end + 1 >= length) return length;
        *nextByte = buffer[end + 1];
        return end + 2;
    }
    return length;
}

}  // namespace qm
