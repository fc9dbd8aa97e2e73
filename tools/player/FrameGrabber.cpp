#include "tools/player/FrameGrabber.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace qm::player {

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

uint64_t HashBytes(const BYTE* data, size_t length) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < length; ++i) {
        hash ^= data[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

FrameGrabber::FrameGrabber(std::string dumpFolder, std::set<int64_t> framesToDump)
    : dumpFolder(std::move(dumpFolder)), framesToDump(std::move(framesToDump)) {}

void FrameGrabber::SetLayout(int w, int h, int s) {
    width = w;
    height = h;
    stride = s;
}

HRESULT STDMETHODCALLTYPE FrameGrabber::QueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IUnknown || id == IID_ISampleGrabberCB) {
        *out = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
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
    if (!dumpFolder.empty() && framesToDump.count(index) != 0 && !WriteImage(index, data, length))
        ++dumpFailures;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FrameGrabber::BufferCB(double, BYTE*, LONG) { return E_NOTIMPL; }

// A binary PPM of the frame: RGB24 rows come bottom-up with blue first.
bool FrameGrabber::WriteImage(int64_t index, const BYTE* data, LONG length) {
    if (width <= 0 || height <= 0 || stride < width * 3 ||
        static_cast<int64_t>(stride) * height > static_cast<int64_t>(length))
        return false;
    char name[64];
    std::snprintf(name, sizeof name, "frame%06lld.ppm", static_cast<long long>(index));
    std::unique_ptr<FILE, FileCloser> file(std::fopen((dumpFolder + "\\" + name).c_str(), "wb"));
    if (!file) return false;
    std::fprintf(file.get(), "P6\n%d %d\n255\n", width, height);
    std::vector<BYTE> row(static_cast<size_t>(width) * 3);
    for (int y = height - 1; y >= 0; --y) {
        const BYTE* source = data + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            row[x * 3 + 0] = source[x * 3 + 2];
            row[x * 3 + 1] = source[x * 3 + 1];
            row[x * 3 + 2] = source[x * 3 + 0];
        }
        if (std::fwrite(row.data(), 1, row.size(), file.get()) != row.size()) return false;
    }
    return true;
}

}  // namespace qm::player
