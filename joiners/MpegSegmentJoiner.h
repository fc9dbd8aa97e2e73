// The joiner whose virtual file is the plain concatenation of its segments.
#pragma once

#include "joiners/SegmentJoiner.h"

namespace qm {

class MpegSegmentJoiner : public SegmentJoiner {
public:
    MpegSegmentJoiner() = default;
    ~MpegSegmentJoiner() override;

    void Close() override;
    // Opens every path that can be opened and sized, in list order, up to the
    // table's 1000 entries; the rest are ignored. S_OK, or E_INVALIDARG when
    // none could be used (E_OUTOFMEMORY when the list could not be walked).
    HRESULT Build(SegmentList list) override;
    void Locate(int64_t offset, int* segment, int64_t* offsetInSegment, int64_t* bytesLeft) override;
    HRESULT ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* delivered,
                   ReadFailure* failure = nullptr) const override;
    // S_OK; an offset at or past the end becomes the total length. E_INVALIDARG
    // for a negative offset, position unchanged.
    HRESULT Seek(int64_t offset) override;
    int64_t Available() override;
    int64_t TotalLength() override;
};

}  // namespace qm
