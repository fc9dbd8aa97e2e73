// Receives every decoded video frame of the graph through the sample
// grabber: counts and hashes the frames, and writes chosen ones as images.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "framework/UncountedObject.h"

namespace qm::player {

struct FrameRecord {
    REFERENCE_TIME start;
    uint32_t bytes;
    uint64_t hash;
};

// A decoded frame written as an image.
struct DumpedImage {
    std::string name;
    int64_t frame;
    REFERENCE_TIME start;
};

// Lives on the player's stack, longer than the graph: no counting.
class FrameGrabber : public UncountedObject<ISampleGrabberCB, IID_ISampleGrabberCB> {
public:
    // dumpFolder empty: no frame is written. Otherwise, around each of the
    // boundary times, the `around` last frames that start before it and the
    // `around` first that start at or after it are written as
    // b<K>-before-<i>.ppm and b<K>-after-<i>.ppm (K counted from 1).
    FrameGrabber(std::string dumpFolder, std::vector<REFERENCE_TIME> boundaries, int around);

    // The frame layout, from the grabber's connected media type; RGB24 rows
    // come bottom-up unless the format says top-down.
    void SetLayout(int width, int height, int stride, bool topDown);

    HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double time, BYTE* buffer, LONG length) override;

    // Read after the graph has stopped.
    const std::vector<FrameRecord>& Frames() const { return frames; }
    const std::vector<DumpedImage>& Images() const { return images; }
    uint64_t DecodedBytes() const { return decodedBytes; }
    int DumpFailures() const { return dumpFailures; }

private:
    struct Recent {
        int64_t index;
        REFERENCE_TIME start;
        std::vector<BYTE> data;
    };
    void Dump(const std::string& name, int64_t index, REFERENCE_TIME start, const BYTE* data, size_t length);
    bool WriteImage(const std::string& name, const BYTE* data, size_t length);

    std::string dumpFolder;
    std::vector<REFERENCE_TIME> boundaries;
    int around;
    size_t nextBoundary = 0;
    int afterLeft = 0;
    std::deque<Recent> recent;
    std::vector<DumpedImage> images;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool topDown = false;
    std::vector<FrameRecord> frames;
    uint64_t decodedBytes = 0;
    int dumpFailures = 0;
};

// FNV-1a, 64 bits: a cheap fingerprint of a frame's bytes.
uint64_t HashBytes(const BYTE* data, size_t length);

}  // namespace qm::player
