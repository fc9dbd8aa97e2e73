#include "platform/ReadOnlyFile.h"
#include "platform/PlatformTypes.h"
#include "platform/FaultInjection.h"

namespace qm {

ReadOnlyFile::~ReadOnlyFile() { Close(); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : handle(other.handle) {
    other.handle = INVALID_HANDLE_VALUE;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle = other.handle;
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
    if (!IsOpen() || fault::FailSeek()) return false;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(static_cast<HANDLE>(handle), distance, nullptr, FILE_BEGIN) != 0;
}

uint32_t ReadOnlyFile::Read(void* buffer, uint32_t count) {
    if (!IsOpen()) return 0;
    count = fault::ShortenRead(count);
    if (count == 0) return 0;
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle), buffer, count, &got, nullptr)) return 0;
    return got;
}

void ReadOnlyFile::Close() {
    if (IsOpen()) CloseHandle(static_cast<HANDLE>(handle));
    handle = INVALID_HANDLE_VALUE;
}

}  // namespace qm
