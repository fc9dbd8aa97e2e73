#include "platform/ReadOnlyFile.h"
#include "platform/FaultInjection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm {

namespace {
// Lists written on Windows name folders with backslashes.
std::string NativePath(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}
}  // namespace

ReadOnlyFile::~ReadOnlyFile() { Close(); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : position(other.position), descriptor(other.descriptor) {
    other.descriptor = -1;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        Close();
        position = other.position;
        descriptor = other.descriptor;
        other.descriptor = -1;
    }
    return *this;
}

ReadOnlyFile ReadOnlyFile::Open(const std::string& path) {
    ReadOnlyFile file;
    if (fault::FailOpen(path)) return file;
    int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return file;
    struct stat st;
    // Only regular files are segments; a folder opens on POSIX but not on Windows.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return file;
    }
    file.descriptor = fd;
    return file;
}

bool ReadOnlyFile::IsOpen() const { return descriptor >= 0; }

bool ReadOnlyFile::Size(int64_t& size) const {
    if (!IsOpen() || fault::FailSize()) return false;
    struct stat st;
    if (::fstat(descriptor, &st) != 0) return false;
    size = static_cast<int64_t>(st.st_size);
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
    for (;;) {
        ssize_t got = ::pread(descriptor, buffer, count, static_cast<off_t>(position));
        if (got >= 0) {
            position += got;
            return static_cast<uint32_t>(got);
        }
        if (errno != EINTR) return 0;
    }
}

void ReadOnlyFile::Close() {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
    position = 0;
}

}  // namespace qm
