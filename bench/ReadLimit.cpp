// qm_read_limit FILE...: reads every file front to back in 1 MiB reads into
// one buffer and throws the bytes away; prints how many it read. What the
// machine's page cache delivers to a process at best, the limit the byte
// joins are measured against.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    std::vector<char> buffer(1 << 20);
    long long total = 0;
    for (int i = 1; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "qm_read_limit: %s: %s\n", argv[i], std::strerror(errno));
            return 1;
        }
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                std::fprintf(stderr, "qm_read_limit: %s: %s\n", argv[i], std::strerror(errno));
                ::close(fd);
                return 1;
            }
            if (n == 0) break;
            total += n;
        }
        ::close(fd);
    }
    std::printf("%lld\n", total);
    return 0;
}
