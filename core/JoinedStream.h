// The byte stream of a segment source: the virtual file of whichever joiner
// the source holds at the moment, positioned and read under streamLock.
#pragma once

#include <cstdint>

#include "platform/CriticalSection.h"
#include "platform/PlatformTypes.h"
#include "core/ByteStream.h"
#include "core/LockOrder.h"

namespace qm {

class FollowedRecording;
class SegmentSourceCore;

class JoinedStream : public ByteStream {
public:
    JoinedStream() = default;
    JoinedStream(const JoinedStream&) = delete;
    JoinedStream& operator=(const JoinedStream&) = delete;

    // S_FALSE for a negative position; S_OK otherwise, with or without a joiner.
    // A joiner's refusal of the position is not a refusal of the stream's:
    // the position is kept all the same and a read there finds the end.
    HRESULT SetPointer(int64_t position) override;
    // E_FAIL without a joiner; the joiner's failure when it refuses the read
    // of a virtual file that holds segments; otherwise S_OK, the count
    // telling what arrived. A read a segment cut short is kept by the owner
    // as its last failed read (and told once per segment), and copied to
    // *failure when given.
    HRESULT Read(BYTE* buffer, uint32_t length, BOOL aligned, uint32_t* count, ReadFailure* failure = nullptr) override;
    // 0xFFFFFFFF with 0 available without a joiner; else the virtual file's length.
    // While followed, the bytes recorded so far, looked at anew.
    int64_t Size(int64_t* available) override;
    bool Growing() override;
    bool Followed() override;
    int32_t Alignment() override;
    void Lock() override;
    void Unlock() override;

    // The owner, set once right after construction; no reference held.
    SegmentSourceCore* filter = nullptr;
    // Keeps a positioning and its read together; a load swaps joiners under it.
    CriticalSection streamLock{kCoreStreamLock};

private:
    // A read of the followed recording at the owner's follow position.
    HRESULT ReadFollowed(FollowedRecording& followed, BYTE* buffer, uint32_t length, uint32_t* count, ReadFailure* met);
};

}  // namespace qm
