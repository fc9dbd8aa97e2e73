#include "joiners/SegmentJoiner.h"

#include <utility>

namespace qm {

bool SegmentJoiner::SegmentInfo(int index, int* listIndex, int64_t* size, int64_t* start) const {
    if (index < 0 || index >= segmentCount || !segments[index]) return false;
    if (listIndex) *listIndex = listIndices[index];
    if (size) *size = segments[index]->size;
    if (start) *start = segments[index]->start;
    return true;
}

void SegmentJoiner::ReleaseSegments() {
    // Every entry, not only the counted ones: a build that stopped half way
    // may have filled entries past segmentCount.
    for (auto& segment : segments) segment.reset();
    listIndices.fill(0);
    segmentCount = 0;
    totalLength = 0;
    position = 0;
}

bool SegmentJoiner::AppendSegment(std::unique_ptr<SegmentFile> segment, int listIndex,
                                  int* accepted) {
    if (!segment || *accepted < 0 || *accepted >= kMaxSegments) return false;
    segment->start = position;
    position += segment->size;
    totalLength += segment->size;
    listIndices[*accepted] = listIndex;
    segments[*accepted] = std::move(segment);
    ++*accepted;
    return true;
}

HRESULT SegmentJoiner::FinishBuild(int accepted) {
    segmentCount = static_cast<uint16_t>(accepted);
    position = 0;
    return accepted == 0 ? E_INVALIDARG : S_OK;
}

void SegmentJoiner::LocateInSegments(int64_t offset, int* segment, int64_t* offsetInSegment,
                                     int64_t* bytesLeft) const {
    *segment = -1;
    *offsetInSegment = 0;
    *bytesLeft = 0;
    if (segmentCount == 0 || offset < 0) return;
    if (offset >= totalLength) {
        *segment = segmentCount - 1;
        *offsetInSegment = segments[*segment]->size;
        return;
    }
    // Each segment starts where the one before it ends, so the starts never
    // decrease and the last segment starting at or before the offset is the
    // first that holds it; an empty one shares its start with the next and
    // is passed over. A binary search: the cost barely grows with the count.
    int low = 0, high = segmentCount;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (segments[middle]->start <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0) return;
    const SegmentFile& s = *segments[low - 1];
    if (offset < s.start + s.size) {
        *segment = low - 1;
        *offsetInSegment = offset - s.start;
        *bytesLeft = s.size - *offsetInSegment;
    }
}

}  // namespace qm
