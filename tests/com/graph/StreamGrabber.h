// The sample grabber callback of one decoded stream: counts its samples and
// bytes and fingerprints them, so that two runs can be compared stream by stream.
#pragma once

#include <qedit.h>

#include <cstdint>
#include <vector>

#include "platform/PlatformTypes.h"
#include "framework/UncountedObject.h"

namespace qm::test {

// A sample's times as the decoder stamped them.
struct SampleTimes {
    bool valid = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
};

// Owned by the graph's driver, which outlives the graph: no counting.
class StreamGrabber : public UncountedObject<ISampleGrabberCB, IID_ISampleGrabberCB> {
public:
    // Called on the streaming thread for each sample, in delivery order.
    HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double time, BYTE* buffer, LONG length) override;

    // Read once the graph has stopped.
    long Samples() const { return samples; }
    uint64_t Bytes() const { return bytes; }
    // FNV-1a over every byte, every sample's length and times, in order.
    uint64_t Hash() const { return hash; }
    // Each sample's times, in delivery order.
    const std::vector<SampleTimes>& Times() const { return times; }

private:
    void Mix(const BYTE* data, size_t length);

    long samples = 0;
    uint64_t bytes = 0;
    uint64_t hash = 0xcbf29ce484222325ull;
    std::vector<SampleTimes> times;
};

}  // namespace qm::test
