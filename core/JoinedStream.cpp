#include "core/JoinedStream.h"

#include <string>

#include "core/SegmentSourceCore.h"

namespace qm {

// Every operation that reaches the joiner holds streamLock, even where the
// reader's own Lock already does: a load swaps the joiner under it, so no
// caller can be left holding a joiner that the load destroys.

HRESULT JoinedStream::SetPointer(int64_t position) {
    if (position < 0) return S_FALSE;
    ScopedLock stream(streamLock);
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
    // Told with no lock held: a debugger may hold the log up.
    if (!tell.empty()) filter->TellReadFailure(tell);
    if (failure) *failure = met;
    return hr;
}

int64_t JoinedStream::Size(int64_t* available) {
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
