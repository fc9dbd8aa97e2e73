// The joiner that makes one OpenDML AVI file out of DV AVI segments: the
// first segment's header patched with the totals, the standard index chunks
// of every segment relocated into one index region, then every segment's
// data from its file offset 0xfe00 on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "joiners/FixedDvAviLayout.h"
#include "joiners/SegmentJoiner.h"

namespace qm {

namespace avi {
struct SegmentHeader;
}

class AviSegmentJoiner : public SegmentJoiner {
public:
    using IndexChunk = std::array<uint8_t, avi::kChunkBytes>;

    AviSegmentJoiner();
    ~AviSegmentJoiner() override;

    // Closes every segment file and frees the index chunk buffers.
    void Close() override;
    // A segment is used when it opens, is at least 0xfe00 bytes long, begins
    // with "RIFF", its chunks fit into what the index region has left and
    // each of them can be positioned. S_OK; E_INVALIDARG when none is used;
    // E_OUTOFMEMORY when a buffer can't be had (the joiner then holds nothing).
    HRESULT Build(SegmentList list) override;
    // Below the data region nothing is reported and the outputs stay as they were.
    void Locate(int64_t offset, int* segment, int64_t* offsetInSegment, int64_t* bytesLeft) override;
    HRESULT ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* delivered,
                   ReadFailure* failure = nullptr) const override;
    // S_OK; at or past the end becomes the total length. E_INVALIDARG for a
    // negative offset, position unchanged.
    HRESULT Seek(int64_t offset) override;
    int64_t Available() override;
    int64_t TotalLength() override;

    // The layout of the last build, for tools that show it.
    uint32_t ChunkCount() const { return chunkCount; }
    uint32_t IndexBytes() const { return indexBytes; }
    int64_t DataStart() const { return avi::kHeaderBytes + int64_t{indexBytes}; }
    uint32_t FrameTotal() const { return frameTotal; }
    uint32_t PaddedFrameSize() const { return paddedFrameSize; }
    // The frame count, index chunks, frame size and rate of the joined header.
    StreamFacts Facts() const override;
    // Frames and index chunks that accepted segment `index` contributes.
    bool SegmentDetails(int index, uint32_t* frames, uint32_t* chunks) const;

private:
    using HeaderImage = std::array<uint8_t, avi::kHeaderBytes>;
    // A segment's bytes below its data window: its header and what follows.
    using RegionImage = std::array<uint8_t, avi::kWindowStart>;
    struct Totals;
    struct BuildScratch;
    struct BuildPlan;
    struct SecondLook;
    struct SecondPass;

    void ReleaseAll();
    HRESULT AllocateChunks(uint32_t count);
    // The steps of Build, in order.
    void PlanSegments(const SegmentList& list, BuildScratch& scratch, BuildPlan* plan);
    HRESULT ReadPlannedSegments(const SegmentList& list, BuildPlan* plan, Totals* used, int* accepted);
    void LookAgain(const std::string& path, BuildPlan& plan, size_t i, uint32_t firstChunk, SecondLook* look);
    void ShrinkIndexRegion(uint32_t usedChunks, int accepted);
    void RelocateChunks(int accepted);
    void PatchHeader();

    HeaderImage header{};
    std::array<std::unique_ptr<IndexChunk>, avi::kMaxChunks> indexChunks;
    uint32_t indexBytes = 0;
    uint32_t chunkCount = 0;

    uint32_t frameTotal = 0;
    uint32_t paddedFrameSize = 0;
    std::array<uint32_t, kMaxSegments> segmentFrames{};
    std::array<uint32_t, kMaxSegments> segmentChunks{};
};

}  // namespace qm
