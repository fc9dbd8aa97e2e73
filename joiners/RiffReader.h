// Reads of one segment file's RIFF structure that never reach past the end
// of the file: every chunk header and body is checked against the file size
// before it is read, so a hostile size costs nothing but a refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/ReadOnlyFile.h"
#include "joiners/FileRegions.h"

namespace qm::riff {

constexpr uint32_t Fourcc(const char (&s)[5]) {
    return uint32_t{static_cast<uint8_t>(s[0])} | uint32_t{static_cast<uint8_t>(s[1])} << 8 |
           uint32_t{static_cast<uint8_t>(s[2])} << 16 | uint32_t{static_cast<uint8_t>(s[3])} << 24;
}

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t GetU64(const uint8_t* p) { return uint64_t{GetU32(p)} | uint64_t{GetU32(p + 4)} << 32; }
inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutU64(uint8_t* p, uint64_t v) {
    PutU32(p, static_cast<uint32_t>(v));
    PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// One chunk header as found in the file. For "RIFF" and "LIST" the form or
// list type follows the size and the body proper starts 4 bytes later.
struct Chunk {
    int64_t offset = 0;  // of the fourcc
    uint32_t id = 0;
    uint32_t size = 0;  // as declared
    uint32_t listType = 0;

    int64_t DataStart() const { return offset + 8; }
    int64_t DeclaredEnd() const { return DataStart() + size; }
    // Where the next chunk starts: bodies are padded to an even length.
    int64_t Next() const { return DeclaredEnd() + (size & 1); }
    bool IsList() const;
    // A RIFF or LIST whose size its writer never filled in (a capture that
    // stopped early writes 0): its body reaches to the end of what holds it.
    bool SizeUnset() const { return IsList() && size < 4; }
};

// A file's first bytes, where its header lists lie in every layout seen:
// read in one request, as a file server takes them.
constexpr uint32_t kHeaderRegionBytes = 64 * 1024;

class RiffReader {
public:
    // The file stays the caller's; an unsized file reads nothing. Reads that
    // lie inside one of the known regions (read of this same open already,
    // ahead) are served from them.
    explicit RiffReader(ReadOnlyFile& file, FileRegions known = FileRegions{});
    // For a walk made ahead on another thread while the file waits to be
    // taken: it reads through ReadAhead and keeps what it read in *kept, up
    // to keepBytes in all, for the walk that follows to take as known.
    RiffReader(const ReadOnlyFile& file, FileRegions* kept, size_t keepBytes);

    int64_t FileSize() const { return fileSize; }
    // The whole count from offset, or false (nothing usable) when the file
    // ends first or the read fails.
    bool ReadAt(int64_t offset, void* out, uint32_t count);
    // Reads the first count bytes (as many as the file holds) in one read,
    // unless they are known already: the reads inside them are served from
    // memory after.
    void ReadFront(uint32_t count) { Prefetch(0, count); }
    // The same for count bytes from offset (as many as the file holds): an
    // index chunk whose size its super index gives, header and body in one.
    // Only the last few such reads are kept besides the front (kRecentRegions,
    // kRecentBytes; the last always): memory stays that of about one index
    // chunk, however many a file names.
    void Prefetch(int64_t offset, uint32_t count);
    // The platform's cause of the first size or read that failed, none while
    // all went well. A walk that met one read a file it cannot trust, though
    // each read only answered "not there".
    const FileError& FirstFailure() const { return firstFailure; }
    // True when the file holds count bytes from offset.
    bool Holds(int64_t offset, int64_t count) const {
        return offset >= 0 && count >= 0 && fileSize >= 0 && offset <= fileSize && count <= fileSize - offset;
    }
    // A body of at most `limit` bytes, read whole into out. A body the file
    // does not hold is refused before anything is allocated for it.
    bool ReadBody(const Chunk& chunk, uint32_t limit, std::vector<uint8_t>* out);
    // The chunk header at offset (with its list type for RIFF and LIST, even
    // when the list's size was never filled in); false when the header does
    // not fit the file.
    bool ChunkAt(int64_t offset, Chunk* chunk);

private:
    // Keeps the first cause only: later failures most often follow from it.
    void Failed(const FileError& cause) {
        if (!firstFailure.Failed()) firstFailure = cause;
    }

    // One platform read of count bytes at offset (fewer at the end).
    FileResult<uint32_t> ReadOnce(int64_t offset, uint8_t* out, uint32_t count);
    // The region that holds count bytes from offset whole: the front, the
    // last one read ahead here, or one the reader was given; null when none.
    const FileRegion* Known(int64_t offset, int64_t count) const;

    ReadOnlyFile* file;          // null for a walk made ahead
    const ReadOnlyFile& source;  // the same file, for reading ahead
    int64_t fileSize = -1;
    FileError firstFailure;
    FileRegion front;  // the file's first bytes, when read or given
    static constexpr size_t kRecentRegions = 64;
    static constexpr size_t kRecentBytes = size_t{1} << 20;
    // Keeps a region read ahead past the front, letting the oldest go.
    void Remember(FileRegion region);

    std::deque<FileRegion> recent;  // the last read ahead past the front, newest last
    size_t recentBytes = 0;
    FileRegions given;  // the rest of those given, by offset
    FileRegions* kept = nullptr;
    size_t keepLeft = 0;
};

}  // namespace qm::riff
