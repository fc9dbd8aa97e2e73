// What the any-layout AVI joiner learns from one AVI segment file: its header
// chunks, the movi lists of its RIFF parts and, per stream, where each of
// its chunks lies in the file (from the OpenDML indexes, else from idx1).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Expected.h"
#include "platform/ReadOnlyFile.h"
#include "joiners/FileRegions.h"
#include "joiners/LoadReport.h"

namespace qm::avi {

// Bounds on what a segment may declare; far above any real recording.
constexpr size_t kMaxStreams = 16;
constexpr size_t kMaxPartsPerSegment = 4096;
// Index entries and the file's own index chunks together: each costs a
// record of its own, however few bytes of the file it takes.
constexpr size_t kMaxEntriesPerSegment = size_t{1} << 23;

// strh and strf of one stream as the file holds them, with the fields the
// join reads.
struct StreamHeader {
    std::vector<uint8_t> strh;  // at least 56 bytes (a shorter one is padded)
    std::vector<uint8_t> strf;
    std::vector<uint8_t> strn;  // the stream's name, when it has one
    uint32_t type = 0;
    uint32_t handler = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t sampleSize = 0;
    uint32_t suggestedBufferSize = 0;
};

// One chunk of a stream: where its data (after the 8-byte chunk header)
// lies in the file, its size, and whether it is a key frame.
// A segment may hold millions: kept to 16 bytes.
struct ChunkRef {
    int64_t dataOffset = 0;
    uint32_t size = 0;
    uint16_t part = 0;  // the movi list that holds it (fewer than kMaxPartsPerSegment)
    bool key = true;
};

// The body of one movi list after its "movi" fourcc, clamped to the file.
struct MoviPart {
    int64_t listOffset = 0;  // of its "LIST"
    int64_t payloadStart = 0;
    int64_t payloadEnd = 0;
    bool cut = false;  // its size was never filled in, or the file ends before it does
};

// Rebuilt: the file had no usable index, and its chunks were found by
// walking its movi lists.
enum class IndexKind { None, OpenDml, Idx1, Rebuilt };

struct SegmentLayout {
    int64_t fileSize = -1;      // -1 when it could not be had
    std::vector<uint8_t> avih;  // 56 bytes
    std::vector<uint8_t> dmlh;  // empty when the file has no odml list
    std::vector<StreamHeader> streams;
    std::vector<MoviPart> parts;
    std::vector<std::vector<ChunkRef>> chunks;  // per stream, in index order
    std::vector<uint32_t> chunkIds;             // per stream, the chunk fourcc its index names
    IndexKind index = IndexKind::None;
    // No usable index, and a RIFF part whose size is unset or runs past the
    // end of the file: its writer had not finished it when it was read.
    bool beingWritten = false;
    uint32_t cutEntries = 0;  // index entries naming bytes outside the movi lists
    // The file's own standard index chunks (ix##) inside its movi lists:
    // the offsets of their headers, in file order. In a join their base
    // offsets would name other bytes, so they are not served as index chunks.
    std::vector<int64_t> ownIndexChunks;
    // What is left out of the file, in words: index entries and chunks that
    // cannot be used, RIFF parts that cannot be read, a chunk cut off.
    std::vector<Omission> omissions;

    // Where the first movi list starts; 0x7ff4 in the fixed DV layout.
    int64_t FirstMoviOffset() const { return parts.empty() ? -1 : parts.front().listOffset; }
};

// Why a file cannot be joined: in words ("its idx1 index cannot be read"),
// and the platform's cause when a read of it failed.
struct LayoutRefusal {
    std::string why;
    FileError cause;
};
// Joinable, or the refusal.
using LayoutResult = Expected<Nothing, LayoutRefusal>;
inline LayoutResult Joinable() { return Nothing{}; }
inline LayoutResult Refused(std::string why, const FileError& cause = FileError{}) {
    return LayoutResult::Failure({std::move(why), cause});
}

// Reads the layout of an AVI file: joinable, or why not. A file without a usable index has its chunks
// found by walking its movi lists. The work is bounded by the bytes the file
// holds: no claimed size or count is trusted before it is checked against
// the file, and no index chunk is read twice.
// Reads inside the known regions (read of the same open ahead) are served
// from them.
LayoutResult ReadSegmentLayout(ReadOnlyFile& file, SegmentLayout* layout, FileRegions known = FileRegions{});
// The same walk made ahead, on an opener's thread, before the file is taken:
// it reads through ReadAhead and keeps in *kept what it read, up to
// keepBytes, for ReadSegmentLayout to take as known.
void ReadLayoutAhead(const ReadOnlyFile& file, FileRegions* kept, size_t keepBytes);

// Where the segment's chunks of one stream take up how many bytes and
// how much of the stream's time: chunks for a stream of variable-size
// samples, bytes / sample size for one of fixed-size samples (PCM).
uint64_t DurationOf(const StreamHeader& stream, uint64_t chunks, uint64_t bytes);

std::string FourccText(uint32_t fourcc);

}  // namespace qm::avi
