#include "tools/UnacceptedFile.h"

#include <cstring>

#include "platform/ReadOnlyFile.h"
#include "tools/Utf8Text.h"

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
    // What file managers leave in a folder of recordings.
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8, "a compound document (such as Thumbs.db)"},
    {0,
     "\x00\x00\x00\x01"
     "Bud1",
     8, "a folder settings file (.DS_Store)"},
};

// Stream bytes of a whole head are never all text, a few may be: text is
// judged only where the head holds enough.
constexpr size_t kLeastText = 64;

// Lines of UTF-8 (ASCII included) and nothing else: a note, a checksum or
// a log beside the recording, never a piece cut from a stream.
bool IsText(const std::string& head) {
    if (head.size() < kLeastText) return false;
    for (size_t at = 0; at < head.size();) {
        const unsigned char c = static_cast<unsigned char>(head[at]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return false;
            ++at;
            continue;
        }
        const size_t start = at;
        uint32_t codePoint = 0;
        // The head may end inside a character.
        if (!NextCodePoint(head, &at, &codePoint)) return head.size() == kFileHeadBytes && start + 4 > head.size();
    }
    return true;
}

const char* ForeignKindOf(const std::string& head) {
    for (const ForeignKind& k : kForeignKinds)
        if (head.size() >= k.at + k.length && std::memcmp(head.data() + k.at, k.magic, k.length) == 0) return k.name;
    return IsText(head) ? "a text file" : nullptr;
}

}  // namespace

FileHead JudgeFileHead(const std::string& firstBytes) {
    FileHead head;
    head.opened = true;
    head.empty = firstBytes.empty();
    head.foreignKind = ForeignKindOf(firstBytes);
    return head;
}

std::string UnacceptedFileText(const FileHead& head, int64_t size) {
    if (size == 0) return "empty (0 bytes)";
    if (head.opened && head.empty && size < 0) return "empty (0 bytes)";
    if (head.foreignKind)
        return std::string(head.foreignKind) + ", which the source does not join (it joins " + kAcceptedKinds + ")";
    return std::string("not a stream of a kind the source joins (") + kAcceptedKinds + ")";
}

std::string UnacceptedFileText(const std::string& path, int64_t size) {
    if (size == 0) return UnacceptedFileText(FileHead{}, size);
    FileHead head;
    ReadOnlyFile file = ReadOnlyFile::Open(path);
    if (file.IsOpen()) {
        std::string first(kFileHeadBytes, '\0');
        const FileResult<uint32_t> read = file.ReadAt(0, first.data(), kFileHeadBytes);
        first.resize(read ? read.Value() : 0);
        head = JudgeFileHead(first);
    }
    return UnacceptedFileText(head, size);
}

}  // namespace qm::tool
