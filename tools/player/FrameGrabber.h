// Receives every decoded video frame of the graph through the sample
// grabber: counts and hashes the frames, and writes chosen ones as images.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

namespace qm::player {

struct FrameRecord {
    REFERENCE_TIME start;
    uint32_t bytes;
    uint64_t hash;
};

class FrameGrabber : public ISampleGrabberCB {
public:
    // dumpFolder empty: no frame is written. Frames are counted from 0 in the
    // order the graph delivers them.
    FrameGrabber(std::string dumpFolder, std::set<int64_t> framesToDump);

    // The frame layout, from the grabber's connected media type.
    void SetLayout(int width, int height, int stride);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    // Lives on the player's stack, longer than the graph: no counting.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double time, BYTE* buffer, LONG length) override;

    // Read after the graph has stopped.
    const std::vector<FrameRecord>& Frames() const { return frames; }
    uint64_t DecodedBytes() const { return decodedBytes; }
    int DumpFailures() const { return dumpFailures; }

private:
    bool WriteImage(int64_t index, const BYTE* data, LONG length);

    std::string dumpFolder;
    std::set<int64_t> framesToDump;
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<FrameRecord> frames;
    uint64_t decodedBytes = 0;
    int dumpFailures = 0;
};

// FNV-1a, 64 bits: a cheap fingerprint of a frame's bytes.
uint64_t HashBytes(const BYTE* data, size_t length);

}  // namespace qm::player
