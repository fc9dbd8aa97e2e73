#include "platform/ReadOnlyFile.h"
#include "platform/PlatformTypes.h"
#include "platform/FaultInjection.h"

namespace qm {

ReadOnlyFile::~ReadOnlyFile() { Close(); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : position(other.position), handle(other.handle), handlePosition(other.handlePosition) {
    other.handle = INVALID_HANDLE_VALUE;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        Close();
        position = other.position;
        handle = other.handle;
        handlePosition = other.handlePosition;
        other.handle = INVALID_HANDLE_VALUE;
    }
    return *this;
}

ReadOnlyFile ReadOnlyFile::Open(const std::string& path) {
    ReadOnlyFile file;
    if (fault::FailOpen(path)) return file;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) file.handle = h;
    return file;
}

bool ReadOnlyFile::IsOpen() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

bool ReadOnlyFile::Size(int64_t& size) const {
    if (!IsOpen() || fault::FailSize()) return false;
    LARGE_INTEGER li;
    if (!GetFileSizeEx(static_cast<HANDLE>(handle), &li)) return false;
    size = li.QuadPart;
    return true;
}

bool ReadOnlyFile::SeekTo(int64_t offset) {
    if (!IsOpen() || fault::FailSeek() || offset < 0) return false;
    position = offset;
    return true;
}

uint32_t ReadOnlyFile::Read(void* buffer, uint32_t count) {
    if (!IsOpen()) return 0;
    count = fault::ShortenRead(count);
    if (count == 0) return 0;
    // The handle's own pointer is moved only when it is not where the read
    // starts: reads in sequence make one call each. (A read at an offset
    // through OVERLAPPED would cost a completion or an event round trip to
    // the server under Wine on every read.)
    if (handlePosition != position) {
        LARGE_INTEGER distance;
        distance.QuadPart = position;
        if (!SetFilePointerEx(static_cast<HANDLE>(handle), distance, nullptr, FILE_BEGIN)) {
            handlePosition = -1;
            return 0;
        }
        handlePosition = position;
    }
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle), buffer, count, &got, nullptr)) {
        handlePosition = -1;
        return 0;
    }
    position += got;
    handlePosition = position;
    return got;
}

void ReadOnlyFile::Close() {
    if (IsOpen()) CloseHandle(static_cast<HANDLE>(handle));
    handle = INVALID_HANDLE_VALUE;
    position = 0;
    handlePosition = 0;
}

}  // namespace qm
