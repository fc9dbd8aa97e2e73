#include "core/JoinedStream.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "core/FollowSetting.h"
#include "core/SegmentSourceCore.h"

namespace qm {

// Every operation that reaches the joiner holds streamLock, even where the
// reader's own Lock already does: a load swaps the joiner under it, so no
// caller can be left holding a joiner that the load destroys.

HRESULT JoinedStream::SetPointer(int64_t position) {
    if (position < 0) return S_FALSE;
    ScopedLock stream(streamLock);
    if (filter->followed) {
        filter->followPosition = position;
        return S_OK;
    }
    SegmentJoiner* joiner = filter->joiner.get();
    if (!joiner) return S_OK;
    // The joiners refuse only a negative offset, turned away above.
    const HRESULT hr = joiner->Seek(position);
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT JoinedStream::Read(BYTE* buffer, uint32_t length, BOOL aligned, uint32_t* count, ReadFailure* failure) {
    if (failure) *failure = ReadFailure{};
    if (!count || (!buffer && length != 0)) return E_POINTER;
    // Every reader passes here, so the core keeps the last read a segment
    // cut short whether the caller asked why or not.
    ReadFailure met;
    std::string tell;
    HRESULT hr = S_OK;
    {
        ScopedLock stream(streamLock);
        if (FollowedRecording* followed = filter->followed.get()) {
            hr = ReadFollowed(*followed, buffer, length, count, &met);
            if (met.Failed()) tell = filter->KeepReadFailure(met);
        } else {
            SegmentJoiner* joiner = filter->joiner.get();
            if (!joiner) return E_FAIL;
            // The count tells what arrived: a short joiner read (a segment that
            // now holds less, a platform read that failed) is a successful stream
            // read of that many bytes. A joiner that refuses the read says so,
            // unless it holds nothing: an empty virtual file reads as its own end.
            *count = 0;
            ScopedLock read(filter->readLock);
            hr = joiner->Read(buffer, length, count, &met);
            if (FAILED(hr) && joiner->SegmentCount() == 0) hr = S_OK;
            if (met.Failed()) tell = filter->KeepReadFailure(met);
        }
    }
    // Told with no lock held: a debugger may hold the log up.
    if (!tell.empty()) filter->TellReadFailure(tell);
    if (failure) *failure = met;
    return hr;
}

HRESULT JoinedStream::ReadFollowed(FollowedRecording& followed, BYTE* buffer, uint32_t length, uint32_t* count,
                                   ReadFailure* met) {
    *count = 0;
    const int64_t at = filter->followPosition;
    const int64_t end = at + static_cast<int64_t>(length);
    // A read past what is recorded waits a while for the rest, then takes
    // what there is: the reader sees a short read at the end as it is now.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kFollowReadWaitMilliseconds);
    followed.Refresh();
    while (length > 0 && followed.Length() < end && !followed.Ended()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        followed.WaitBeyond(end - 1, static_cast<int>(left));
    }
    const int64_t there = std::max<int64_t>(followed.Length() - at, 0);
    const auto want = static_cast<uint32_t>(std::min<int64_t>(length, there));
    if (want == 0) return S_OK;
    HRESULT hr = followed.ReadAt(at, buffer, want, count, met);
    // Short with a cause is a failure, never the live end.
    if (SUCCEEDED(hr) && met->Failed()) hr = E_FAIL;
    if (SUCCEEDED(hr)) filter->followPosition = at + *count;
    return hr;
}

// Asked of a followed recording under readLock alone (see Following), so
// that a read waiting for bytes under streamLock holds none of them up.
bool JoinedStream::Growing() {
    ScopedLock read(filter->readLock);
    return filter->followed && !filter->followed->Ended();
}

bool JoinedStream::Followed() {
    ScopedLock read(filter->readLock);
    return filter->followed != nullptr;
}

int64_t JoinedStream::Size(int64_t* available) {
    {
        ScopedLock read(filter->readLock);
        if (FollowedRecording* followed = filter->followed.get()) {
            // What is recorded so far can all be read now.
            followed->Refresh();
            const int64_t recorded = followed->Length();
            if (available) *available = recorded;
            return recorded;
        }
    }
    ScopedLock stream(streamLock);
    SegmentJoiner* joiner = filter->joiner.get();
    if (!joiner) {
        if (available) *available = 0;
        return 0xFFFFFFFF;
    }
    // A loaded recording is complete: all of it can be read now, wherever
    // the last read left the joiner.
    const int64_t total = joiner->TotalLength();
    if (available) *available = total;
    return total;
}

int32_t JoinedStream::Alignment() { return 1; }

void JoinedStream::Lock() { streamLock.Enter(); }

void JoinedStream::Unlock() { streamLock.Leave(); }

}  // namespace qm
