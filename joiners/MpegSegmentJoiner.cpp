#include "joiners/MpegSegmentJoiner.h"

#include <algorithm>
#include <new>
#include <utility>

#include "joiners/JoinerFaults.h"

namespace qm {

MpegSegmentJoiner::~MpegSegmentJoiner() { Close(); }

void MpegSegmentJoiner::Close() { ReleaseSegments(); }

HRESULT MpegSegmentJoiner::Build(SegmentList list) {
    ReleaseSegments();
    int accepted = 0;
    try {
        BeginOutcomes(list.size());
        // The entries opened now, in list order: every one but those the
        // listing lets wait for their first read. The type's entry is open.
        SegmentList now;
        for (size_t i = firstEntry; i < list.size(); ++i)
            if (i == firstEntry || !ListedForFirstRead(i)) now.push_back(list[i]);
        SegmentOpener opener(now, 0, filesInFlight, openAheadAtOnce, leftOutFile);
        const bool slow = firstOpenWasSlow || openAheadAtOnce;
        HandOverFirstFile(opener, 0);
        size_t taken = 0;
        for (size_t i = firstEntry; i < list.size() && accepted < kMaxSegments; ++i) {
            if (i != firstEntry && ListedForFirstRead(i)) {
                NoteFileSize(i, listing[i].facts.size);
                AppendListedSegment(i, list[i], &accepted);
                continue;
            }
            ReadOnlyFile file = opener.Take(taken++);
            if (!file.IsOpen()) {
                SetOpenFailure(OutcomeOf(i), file.OpenError());
                // Not this file's fault: the rest would fail alike.
                if (const HRESULT limit = ProcessLimitResult(file.OpenError()); FAILED(limit)) {
                    ReleaseSegments();
                    return limit;
                }
                continue;
            }
            // A segment that cannot be had is skipped like one that cannot be
            // opened; the file closes with `file`.
            std::unique_ptr<SegmentFile> segment;
            if (!fault::FailSegmentAllocation()) segment.reset(new (std::nothrow) SegmentFile);
            if (!segment) {
                Skip(i, EntryReason::CannotOpen, FileError{FileCause::Other, 0});
                continue;
            }
            FileError why;
            const HRESULT opened = segment->Open(std::move(file), &why);
            // S_FALSE: the size could not be had; otherwise it is the file's.
            if (opened != S_FALSE) NoteFileSize(i, segment->size);
            if (opened != S_OK) {
                Skip(i, EntryReason::ReadFailed, why);
                continue;
            }
            AppendSegment(std::move(segment), static_cast<int>(i), &accepted);
        }
        NoteOpensWereSlow(slow || opener.Threads() > 0);
    } catch (const std::bad_alloc&) {
        ReleaseSegments();
        return E_OUTOFMEMORY;
    }
    return FinishBuild(accepted);
}

void MpegSegmentJoiner::Locate(int64_t offset, int* segment, int64_t* offsetInSegment, int64_t* bytesLeft) {
    LocateInSegments(offset, segment, offsetInSegment, bytesLeft);
}

HRESULT MpegSegmentJoiner::ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* delivered,
                                  ReadFailure* failure) const {
    int64_t n = 0;
    const HRESULT started = StartRead(offset, buffer, count, delivered, &n, failure);
    if (started != S_OK || n == 0) return started;

    int64_t done = 0;
    if (ReadFromSegments(offset, static_cast<uint8_t*>(buffer), n, &done, failure) != S_OK) return E_FAIL;
    *delivered = static_cast<uint32_t>(done);
    return S_OK;
}

HRESULT MpegSegmentJoiner::Seek(int64_t offset) {
    if (offset < 0) return E_INVALIDARG;
    if (segmentCount == 0) return S_OK;
    int index;
    int64_t offsetInSegment, bytesLeft;
    Locate(offset, &index, &offsetInSegment, &bytesLeft);
    // Every read reads at its own offset: no segment file is positioned here.
    position = bytesLeft == 0 ? totalLength : offset;
    return S_OK;
}

int64_t MpegSegmentJoiner::Available() { return AvailableBytes(); }

int64_t MpegSegmentJoiner::TotalLength() { return totalLength; }

}  // namespace qm
