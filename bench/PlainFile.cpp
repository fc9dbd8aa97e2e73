/*
 * Reads a file with pread, which takes its offset on each call and moves no shared file position,
 * so threads can read through one object at once.
 */
#include "bench/PlainFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm::bench {

PlainFile::PlainFile(const std::string& path) : descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

int64_t PlainFile::Size() const {
    struct stat st;
    return descriptor && ::fstat(descriptor.Get(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

uint32_t PlainFile::ReadAt(int64_t offset, void* buffer, uint32_t count) {
    // Only an interrupted call is repeated; a short count is returned as it is, and 0 also means
    // end of file.
    for (;;) {
        ssize_t got = ::pread(descriptor.Get(), buffer, count, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<uint32_t>(got);
        if (errno != EINTR) return 0;
    }
}

}  // namespace qm::bench
