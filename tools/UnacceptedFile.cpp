#include "tools/UnacceptedFile.h"

#include <cstring>

#include "platform/ReadOnlyFile.h"

namespace qm::tool {

const char kAcceptedKinds[] =
    "AVI, MPEG-1 system and MPEG-2 program streams, VideoCD, MPEG-1 and MPEG-2 video elementary streams, MPEG-2 "
    "transport streams and H.264 elementary streams";

namespace {

// Containers that users have in hand and that no probe of ours takes: the
// bytes they start with, where, and what to call them.
struct ForeignKind {
    size_t at;
    const char* magic;
    size_t length;
    const char* name;
};

const ForeignKind kForeignKinds[] = {
    {4, "ftyp", 4, "an MP4 or QuickTime file"},
    {4, "moov", 4, "a QuickTime file"},
    {4, "mdat", 4, "a QuickTime file"},
    {0, "\x1A\x45\xDF\xA3", 4, "a Matroska or WebM file"},
    {0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8, "an ASF file (WMV or WMA)"},
    {0, "OggS", 4, "an Ogg file"},
    {0, "FLV", 3, "a Flash video (FLV) file"},
    {8, "WAVE", 4, "a WAV audio file"},
    {0, "fLaC", 4, "a FLAC audio file"},
    {0, "ID3", 3, "an MP3 audio file"},
    {0, "\xFF\xD8\xFF", 3, "a JPEG image"},
    {0, "\x89PNG", 4, "a PNG image"},
    {0, "PK\x03\x04", 4, "a ZIP archive"},
};

}  // namespace

namespace {

// The first bytes of a file: how many were read, -1 when it did not open.
int ReadHead(const std::string& path, unsigned char (&head)[16]) {
    ReadOnlyFile file = ReadOnlyFile::Open(path);
    if (!file.IsOpen()) return -1;
    const FileResult<uint32_t> read = file.ReadAt(0, head, sizeof head);
    return read ? static_cast<int>(read.Value()) : 0;
}

const char* ForeignKindOf(const unsigned char (&head)[16], int got) {
    for (const ForeignKind& k : kForeignKinds)
        if (got >= static_cast<int>(k.at + k.length) && std::memcmp(head + k.at, k.magic, k.length) == 0) return k.name;
    return nullptr;
}

}  // namespace

const char* ForeignKindName(const std::string& path) {
    unsigned char head[16] = {};
    return ForeignKindOf(head, ReadHead(path, head));
}

std::string UnacceptedFileText(const std::string& path, int64_t size) {
    if (size == 0) return "empty (0 bytes)";
    unsigned char head[16] = {};
    const int got = ReadHead(path, head);
    if (got == 0 && size < 0) return "empty (0 bytes)";
    if (const char* name = ForeignKindOf(head, got))
        return std::string(name) + ", which the source does not join (it joins " + kAcceptedKinds + ")";
    return std::string("not a stream of a kind the source joins (") + kAcceptedKinds + ")";
}

}  // namespace qm::tool
