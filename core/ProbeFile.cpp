#include "core/ProbeFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace qm {

ProbeFile::ProbeFile(const std::string& path) : file(ReadOnlyFile::Open(path)) {}

ProbeFile::ProbeFile(ReadOnlyFile opened) : file(std::move(opened)) {}

ProbeFile::ProbeFile(ReadOnlyFile opened, uint32_t headBytes)
    : file(std::move(opened)), headSize(std::max(headBytes, kWindowSize)) {}

FileRegions ProbeFile::TakeHead() {
    FileRegions head;
    if (windowStart == 0 && windowLength > 0) {
        window.resize(windowLength);
        head.push_back(FileRegion{0, std::move(window)});
    }
    window = std::vector<BYTE>();
    windowStart = -1;
    windowLength = 0;
    return head;
}

ReadOnlyFile ProbeFile::TakeFile() {
    windowStart = -1;
    windowLength = 0;
    return std::move(file);
}

bool ProbeFile::Load(int64_t offset) {
    windowStart = offset;
    windowLength = 0;
    const uint32_t size = offset == 0 ? headSize : kWindowSize;
    try {
        window.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!file.SeekTo(offset)) return false;
    // A platform read may deliver less than asked; 0 is the end (or a failure).
    while (windowLength < size) {
        const uint32_t got = file.Read(window.data() + windowLength, size - windowLength).Value();
        if (got == 0) break;
        windowLength += got;
    }
    return windowLength != 0;
}

uint32_t ProbeFile::ReadAt(int64_t offset, BYTE* out, uint32_t count) {
    std::memset(out, 0, count);
    uint32_t done = 0;
    while (done < count) {
        int64_t at = offset + done;
        bool inWindow = windowStart >= 0 && at >= windowStart && at < windowStart + static_cast<int64_t>(windowLength);
        // With a full window at 0, four bytes from 4094 take two from it, then two from a new
        // window at 4096.
        if (!inWindow && !Load(at)) break;
        uint32_t skip = static_cast<uint32_t>(at - windowStart);
        uint32_t n = std::min(count - done, windowLength - skip);
        std::memcpy(out + done, window.data() + skip, n);
        done += n;
    }
    return done;
}

uint8_t ProbeFile::ByteAt(int64_t offset) {
    BYTE b = 0;
    ReadAt(offset, &b, 1);
    return b;
}

uint32_t ProbeFile::GroupAt(int64_t offset) {
    BYTE b[4];
    ReadAt(offset, b, 4);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

}  // namespace qm
