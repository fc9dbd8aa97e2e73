// The builder and reader of one virtual file made of a list of segments.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "joiners/SegmentFile.h"
#include "platform/PlatformTypes.h"
#include "source/SegmentList.h"

namespace qm {

class SegmentJoiner {
public:
    static constexpr int kMaxSegments = 1000;

    SegmentJoiner() = default;
    SegmentJoiner(const SegmentJoiner&) = delete;
    SegmentJoiner& operator=(const SegmentJoiner&) = delete;
    virtual ~SegmentJoiner() = default;

    // Destroys every segment (closing its file) and whatever the joiner built.
    virtual void Close() {}
    // S_OK, or E_INVALIDARG when no segment could be used; position is 0 after.
    virtual HRESULT Build(SegmentList list) = 0;
    virtual void Locate(int64_t offset, int* segment, int64_t* offsetInSegment,
                        int64_t* bytesLeft) = 0;
    virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* delivered) = 0;
    virtual HRESULT Seek(int64_t offset) = 0;
    virtual int64_t Available() = 0;
    virtual int64_t TotalLength() = 0;

protected:
    std::array<std::unique_ptr<SegmentFile>, kMaxSegments> segments;
    int64_t totalLength = 0;
    uint16_t segmentCount = 0;
    int64_t position = 0;
};

}  // namespace qm
