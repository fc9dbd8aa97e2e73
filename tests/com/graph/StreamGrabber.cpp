/*
 * Folds each sample of one stream into a running hash and keeps its counts and times beside it, so
 * that two runs can be compared. Nothing is locked, so the results are read after delivery has
 * stopped.
 */
#include "tests/com/graph/StreamGrabber.h"

namespace qm::test {

void StreamGrabber::Mix(const BYTE* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
}

HRESULT STDMETHODCALLTYPE StreamGrabber::SampleCB(double, IMediaSample* sample) {
    BYTE* data = nullptr;
    // A sample whose data cannot be reached is left out of hash, counts and times alike.
    if (sample == nullptr || FAILED(sample->GetPointer(&data))) return S_OK;
    const LONG length = sample->GetActualDataLength();
    if (length > 0 && data != nullptr) Mix(data, static_cast<size_t>(length));
    // Sample boundaries count too: the same bytes cut differently differ.
    const uint32_t boundary = static_cast<uint32_t>(length);
    Mix(reinterpret_cast<const BYTE*>(&boundary), sizeof boundary);
    SampleTimes stamped;
    stamped.valid = SUCCEEDED(sample->GetTime(&stamped.start, &stamped.stop));
    if (stamped.valid) {
        Mix(reinterpret_cast<const BYTE*>(&stamped.start), sizeof stamped.start);
        Mix(reinterpret_cast<const BYTE*>(&stamped.stop), sizeof stamped.stop);
    }
    bytes += length > 0 ? static_cast<uint64_t>(length) : 0;
    // Added even without valid times, so times has one entry for each counted sample.
    times.push_back(stamped);
    ++samples;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE StreamGrabber::BufferCB(double, BYTE*, LONG) { return S_OK; }

}  // namespace qm::test
