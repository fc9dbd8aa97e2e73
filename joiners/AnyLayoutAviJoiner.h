// The joiner for AVI segments of any layout: it reads each segment's RIFF
// structure and index, and makes one OpenDML AVI file of them. The header
// and the standard index chunks are made in memory; every segment's movi
// payload is served in place from its file, each in a RIFF part of its own
// (the first in RIFF AVI, every later one in RIFF AVIX), followed by the
// standard index chunks that name its chunks at their virtual offsets.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "joiners/AnyLayoutAviSegment.h"
#include "joiners/SegmentJoiner.h"

namespace qm {

class AnyLayoutAviJoiner : public SegmentJoiner {
public:
    // What an accepted segment brings of one stream.
    struct StreamDetails {
        uint32_t type = 0;
        uint32_t handler = 0;
        uint32_t chunks = 0;
        uint64_t duration = 0;  // in the stream's units (frames, or samples of fixed size)
    };
    struct SegmentDetails {
        std::vector<StreamDetails> streams;
        uint32_t parts = 0;       // RIFF parts it holds
        uint32_t cutEntries = 0;  // index entries naming bytes outside the file, left out
        avi::IndexKind index = avi::IndexKind::None;
    };

    AnyLayoutAviJoiner() = default;
    ~AnyLayoutAviJoiner() override;

    void Close() override;
    // A segment is used when it opens, its RIFF structure and index can be
    // read, and its streams match the first used segment's. S_OK;
    // E_INVALIDARG when none is used; E_OUTOFMEMORY (the joiner then holds
    // nothing).
    HRESULT Build(SegmentList list) override;
    // Only the movi payloads are a segment's own bytes; the RIFF parts'
    // headers and the index between them are made here.
    bool FileRangeAt(int64_t offset, const ReadOnlyFile** file, int64_t* fileOffset, int64_t* length) const override;
    // Where a segment's own bytes lie: its index among the accepted, the
    // offset in its file and how many follow there. Segment -1 (0, 0) in
    // what is made here: the header, the RIFF parts' headers, the index.
    void Locate(int64_t offset, int* segment, int64_t* offsetInSegment, int64_t* bytesLeft) override;
    // S_OK with the bytes delivered, fewer at the end or where a segment
    // now holds fewer bytes than at Build; E_FAIL when there are no segments.
    HRESULT ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* delivered,
                   ReadFailure* failure = nullptr) const override;
    // S_OK; past the end becomes the total length. E_INVALIDARG for a
    // negative offset, position unchanged.
    HRESULT Seek(int64_t offset) override;
    int64_t Available() override;
    int64_t TotalLength() override;

    // Which joiner this is, its RIFF parts and header bytes, and the frame
    // facts the headers state.
    StreamFacts Facts() const override;
    // Why list entry i was left out; empty when it was used (or never looked at).
    const std::string& LeftOutReason(size_t listIndex) const;
    const SegmentDetails* Details(int index) const;
    int64_t HeaderBytes() const { return headerBytes; }
    uint32_t PartCount() const { return partCount; }

private:
    // An accepted segment's layout into its report row.
    static void ReportLayout(const SegmentDetails& d, SegmentEntryReport* entry);
    // Leaves a list entry out for why, in its reason and its report row.
    void LeaveOut(size_t listIndex, const avi::LayoutRefusal& refusal);

    // A run of the virtual file: from memory (segment -1) or from a
    // segment's file at `from`.
    struct Piece {
        int64_t start = 0;
        int64_t length = 0;
        int segment = -1;
        int64_t from = 0;
    };
    struct Kept;

    void ReleaseAll();
    HRESULT Assemble(std::vector<Kept>& kept);
    // Part p of kept segment k at virtual offset *at, which it moves on.
    void ServePayload(const Kept& seg, size_t k, size_t p, int64_t* at);
    // How many of the length bytes from offset are the file's as they
    // stand, up to the first JUNK fourcc laid over them: 0 inside one.
    int64_t PlainRun(int64_t offset, int64_t length) const;
    // Lays the JUNK fourccs over the count bytes read from offset.
    void LayJunk(int64_t offset, uint8_t* bytes, int64_t count) const;
    void AddPiece(int64_t start, int segment, int64_t from, int64_t length);
    int PieceAt(int64_t offset) const;
    // Where the bytes from offset on are a segment's own as they stand in
    // its file, for Locate and FileRangeAt alike: the accepted segment, the
    // offset in its file and how many follow there. False, writing nothing,
    // in what is made here (or laid over the file's bytes) and past the end.
    bool OwnBytesAt(int64_t offset, int* segment, int64_t* fileOffset, int64_t* length) const;

    std::vector<Piece> pieces;
    std::vector<uint8_t> memory;
    // Virtual offsets, ascending, of the segments' own index chunks inside
    // the served payloads: their fourcc reads "JUNK".
    std::vector<int64_t> junk;
    std::vector<std::string> reasons;
    std::vector<SegmentDetails> details;
    int64_t headerBytes = 0;
    uint32_t partCount = 0;
    StreamFacts headerFacts;
    mutable std::atomic<int> lastPiece{0};
};

}  // namespace qm
