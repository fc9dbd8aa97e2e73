// The fixed byte layout of a DV AVI segment as the AVI joiner reads it, and
// the layout of the virtual AVI file it makes.
#pragma once

#include <cstdint>

namespace qm::avi {

// The header: bytes 0 to 0x7fff of a segment and of the virtual file.
constexpr uint32_t kHeaderBytes = 0x8000;
constexpr uint32_t kRiffSize = 0x04;
constexpr uint32_t kPaddingGranularity = 0x28;   // avih
constexpr uint32_t kTotalFrames = 0x30;          // avih
constexpr uint32_t kFrameWidth = 0x40;           // avih
constexpr uint32_t kFrameHeight = 0x44;          // avih
constexpr uint32_t kScale = 0x80;                // strh
constexpr uint32_t kRate = 0x84;                 // strh
constexpr uint32_t kLength = 0x8c;               // strh, frames in the stream
constexpr uint32_t kSuggestedBufferSize = 0x90;  // strh
constexpr uint32_t kSampleSize = 0x98;           // strh
constexpr uint32_t kSuperEntries = 0xd8;         // indx nEntriesInUse
constexpr uint32_t kSuperIndex = 0xec;           // indx aIndex[0]
constexpr uint32_t kSuperEntryBytes = 16;        // qwOffset, dwSize, dwDuration
constexpr uint32_t kMoviSize = 0x7ff8;           // size of the movi LIST at 0x7ff4
// The RIFF size counts from offset 8, the movi LIST size from its fourcc.
constexpr uint32_t kRiffSizeBias = 0x7ff8;
constexpr uint32_t kMoviSizeBias = 4;

// One standard index chunk, as a segment holds it and as the index region
// of the virtual file holds it.
constexpr uint32_t kChunkBytes = 0x7e00;
constexpr uint32_t kChunkEntries = 0x0c;        // nEntriesInUse
constexpr uint32_t kChunkLongsPerEntry = 0x08;  // wLongsPerEntry, 2 for offset and size
constexpr uint32_t kChunkIndexType = 0x0b;      // bIndexType, 1 for an index of chunks
constexpr uint32_t kChunkBase = 0x14;           // qwBaseOffset
constexpr uint32_t kChunkTable = 0x20;          // aIndex[0]: dwOffset from the base, dwSize
constexpr uint32_t kChunkEntryBytes = 8;
constexpr uint32_t kChunkCapacity = (kChunkBytes - kChunkTable) / kChunkEntryBytes;

// Room in the virtual header: 2014 super index entries end at 0x7ecc, before
// the movi LIST header.
constexpr uint32_t kMaxChunks = 2014;

// A segment's data, mapped into the virtual file from here to its end.
constexpr int64_t kWindowStart = 0xfe00;

}  // namespace qm::avi
