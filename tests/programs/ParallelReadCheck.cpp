// qm_parallel_read_check FILE REFERENCE THREADS READS
//
// Reads FILE at random offsets and lengths (1 byte to 256 KiB, some running
// past its end) from THREADS threads at once, READS reads each, and holds
// every read against the same range of REFERENCE. Every thread drops what the
// kernel cached of FILE now and then, so that on a mounted file most reads
// reach the file system's own threads, several at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Files {
    int file;
    int reference;
    int64_t size;
};

// What pread gives for [offset, offset + length), read until the end or a failure.
long ReadAll(int fd, char* into, size_t length, int64_t offset) {
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) return -errno;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<long>(done);
}

std::atomic<int> failures{0};

void Reader(const Files& files, int index, int reads) {
    std::mt19937_64 random(0x51ab + index);
    std::uniform_int_distribution<int64_t> offsetOf(0, files.size + 4096);
    std::uniform_int_distribution<size_t> lengthOf(1, 256 << 10);
    std::vector<char> got(256 << 10), want(256 << 10);
    for (int r = 0; r < reads && failures.load() < 5; ++r) {
        if (r % 8 == 0) ::posix_fadvise(files.file, 0, 0, POSIX_FADV_DONTNEED);
        const int64_t offset = offsetOf(random);
        const size_t length = lengthOf(random);
        const long a = ReadAll(files.file, got.data(), length, offset);
        const long b = ReadAll(files.reference, want.data(), length, offset);
        if (a != b || (a > 0 && std::memcmp(got.data(), want.data(), static_cast<size_t>(a)) != 0)) {
            std::fprintf(stderr, "thread %d: %zu bytes at %lld: got %ld bytes%s, the reference %ld\n", index, length,
                         static_cast<long long>(offset), a, a == b ? " that differ" : "", b);
            failures.fetch_add(1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: qm_parallel_read_check FILE REFERENCE THREADS READS\n");
        return 2;
    }
    Files files{::open(argv[1], O_RDONLY | O_CLOEXEC), ::open(argv[2], O_RDONLY | O_CLOEXEC), 0};
    struct stat a {
    }, b{};
    if (files.file < 0 || files.reference < 0 || ::fstat(files.file, &a) != 0 || ::fstat(files.reference, &b) != 0) {
        std::fprintf(stderr, "qm_parallel_read_check: cannot open %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    if (a.st_size != b.st_size) {
        std::fprintf(stderr, "sizes differ: %lld and %lld\n", static_cast<long long>(a.st_size),
                     static_cast<long long>(b.st_size));
        return 1;
    }
    files.size = a.st_size;
    const int threads = std::atoi(argv[3]);
    const int reads = std::atoi(argv[4]);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) running.emplace_back(Reader, std::cref(files), t, reads);
    for (std::thread& t : running) t.join();
    ::close(files.file);
    ::close(files.reference);
    if (failures.load() != 0) return 1;
    std::printf("%d threads x %d random reads equal the reference\n", threads, reads);
    return 0;
}
