/*
 * Records the start, length and hash of each sample it can read, then decides whether the pixels
 * go to disk. Which frames come last before a boundary is known only once a later frame reaches
 * it, so copies of the latest ones wait in a short queue; reaching the boundary writes them out
 * and starts a countdown for the frames after it. SetLayout has to come before the samples, since
 * images are refused without a layout.
 */
#include "tools/player/FrameGrabber.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/StdioFile.h"

namespace qm::player {

namespace {}  // namespace

uint64_t HashBytes(const BYTE* data, size_t length) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < length; ++i) {
        hash ^= data[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

FrameGrabber::FrameGrabber(std::string folder, std::vector<REFERENCE_TIME> times, int framesAround)
    : dumpFolder(std::move(folder)), boundaries(std::move(times)), around(framesAround) {
    // SampleCB walks the boundaries with one index that only moves forward, so they must ascend;
    // the K in the image names follows this order, not the caller's.
    std::sort(this->boundaries.begin(), this->boundaries.end());
}

void FrameGrabber::SetLayout(int w, int h, int s, bool t) {
    width = w;
    height = h;
    stride = s;
    topDown = t;
}

HRESULT STDMETHODCALLTYPE FrameGrabber::SampleCB(double, IMediaSample* sample) {
    BYTE* data = nullptr;
    if (sample == nullptr || FAILED(sample->GetPointer(&data))) return S_OK;
    LONG length = sample->GetActualDataLength();
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) start = -1;
    int64_t index = static_cast<int64_t>(frames.size());
    frames.push_back({start, static_cast<uint32_t>(length), HashBytes(data, static_cast<size_t>(length))});
    decodedBytes += static_cast<uint64_t>(length);
    if (dumpFolder.empty() || around <= 0 || length <= 0) return S_OK;

    // With around 2, a boundary at 1000 and frames at 700, 800, 900, 1000 and 1100, the frame at
    // 1000 writes 800 and 900 as b1-before-1 and b1-before-2, then itself as b1-after-1; 1100
    // becomes b1-after-2.
    while (nextBoundary < boundaries.size() && start >= boundaries[nextBoundary]) {
        // The frames before the boundary were kept back until now.
        std::string prefix = "b" + std::to_string(++nextBoundary) + "-before-";
        int i = 0;
        for (const Recent& frame : recent)
            Dump(prefix + std::to_string(++i) + ".ppm", frame.index, frame.start, frame.data.data(), frame.data.size());
        afterLeft = around;
    }
    if (afterLeft > 0) {
        Dump("b" + std::to_string(nextBoundary) + "-after-" + std::to_string(around - afterLeft + 1) + ".ppm", index,
             start, data, static_cast<size_t>(length));
        --afterLeft;
    }
    if (nextBoundary < boundaries.size()) {
        // Copied, because the sample's buffer is reused once the callback has returned.
        recent.push_back({index, start, std::vector<BYTE>(data, data + length)});
        if (recent.size() > static_cast<size_t>(around)) recent.pop_front();
    }
    return S_OK;
}

void FrameGrabber::Dump(const std::string& name, int64_t index, REFERENCE_TIME start, const BYTE* data, size_t length) {
    if (WriteImage(name, data, length))
        images.push_back({name, index, start});
    else
        ++dumpFailures;
}

HRESULT STDMETHODCALLTYPE FrameGrabber::BufferCB(double, BYTE*, LONG) { return E_NOTIMPL; }

// A binary PPM of the frame: RGB24 pixels come blue first.
bool FrameGrabber::WriteImage(const std::string& name, const BYTE* data, size_t length) {
    // Fails before SetLayout and for a frame shorter than its layout: 638 by 480 at stride 1916
    // needs 919680 bytes.
    if (width <= 0 || height <= 0 || stride < width * 3 || static_cast<size_t>(stride) * height > length) return false;
    StdioFile file(std::fopen((dumpFolder + "\\" + name).c_str(), "wb"));
    if (!file) return false;
    std::fprintf(file.Get(), "P6\n%d %d\n255\n", width, height);
    std::vector<BYTE> row(static_cast<size_t>(width) * 3);
    for (int line = 0; line < height; ++line) {
        int y = topDown ? line : height - 1 - line;
        const BYTE* source = data + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            row[x * 3 + 0] = source[x * 3 + 2];
            row[x * 3 + 1] = source[x * 3 + 1];
            row[x * 3 + 2] = source[x * 3 + 0];
        }
        if (std::fwrite(row.data(), 1, row.size(), file.Get()) != row.size()) return false;
    }
    return true;
}

}  // namespace qm::player
