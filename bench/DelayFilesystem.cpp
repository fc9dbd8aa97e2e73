// A FUSE file system that shows a folder as it is, read-only, and waits a
// set time on every lookup, open and read: storage with the latency of a
// file server, for the load benchmarks. The kernel keeps no names, so every
// lookup comes here; it keeps attributes for a second, as a file server's
// client does (the attributes of an open file are then asked of no one).
// With --attr-ms it keeps none, as a client whose cached attributes have
// expired: every fstat of an open file comes here too and waits that long.
// Changes made to the folder below it send no change events through it, as
// on a share that another client writes to.
//   qm_delay_fs SOURCE MOUNTPOINT [--lookup-ms N] [--open-ms N] [--read-ms N] [--attr-ms N]
//     [--read-us N]
// (--read-us adds N microseconds to every read: a fast network's round trip.)
// Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT).
#define FUSE_USE_VERSION 312
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Delays {
    int lookupMs = 5;
    int openMs = 5;
    int readMs = 0;
    int attrMs = -1;  // -1: attributes are kept for a second and cost nothing
    int readUs = 0;
};

Delays delays;
std::string source;

void Wait(int ms, int us = 0) {
    if (ms > 0 || us > 0) std::this_thread::sleep_for(std::chrono::microseconds(int64_t{ms} * 1000 + us));
}

std::string Real(const char* path) { return source + path; }

int GetAttributes(const char* path, struct stat* st, fuse_file_info* fi) {
    // With a file handle it is an fstat of an open file, not a lookup.
    if (fi != nullptr) {
        Wait(delays.attrMs);
        return ::fstat(static_cast<int>(fi->fh), st) == 0 ? 0 : -errno;
    }
    Wait(delays.lookupMs);
    return ::lstat(Real(path).c_str(), st) == 0 ? 0 : -errno;
}

int Open(const char* path, fuse_file_info* fi) {
    Wait(delays.openMs);
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const int fd = ::open(Real(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    // The page cache stays across opens, as it does on a file server's client.
    fi->keep_cache = 1;
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    Wait(delays.readMs, delays.readUs);
    const ssize_t got = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return got >= 0 ? static_cast<int>(got) : -errno;
}

int Release(const char*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int ReadFolder(const char* path, void* out, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    Wait(delays.lookupMs);
    DIR* d = ::opendir(Real(path).c_str());
    if (d == nullptr) return -errno;
    while (const dirent* e = ::readdir(d)) fill(out, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    ::closedir(d);
    return 0;
}

void* Init(fuse_conn_info*, fuse_config* config) {
    config->entry_timeout = 0;
    config->attr_timeout = delays.attrMs >= 0 ? 0 : 1;
    config->negative_timeout = 0;
    config->use_ino = 1;
    return nullptr;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: qm_delay_fs SOURCE MOUNTPOINT [--lookup-ms N] [--open-ms N] [--read-ms N] [--attr-ms N] "
                 "[--read-us N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> named;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* delay = arg == "--lookup-ms" ? &delays.lookupMs
                     : arg == "--open-ms" ? &delays.openMs
                     : arg == "--read-ms" ? &delays.readMs
                     : arg == "--attr-ms" ? &delays.attrMs
                     : arg == "--read-us" ? &delays.readUs
                                          : nullptr;
        if (delay != nullptr) {
            if (++i >= argc) return Usage();
            *delay = std::atoi(argv[i]);
        } else if (!arg.empty() && arg[0] != '-') {
            named.push_back(arg);
        } else {
            return Usage();
        }
    }
    if (named.size() != 2) return Usage();
    char* real = ::realpath(named[0].c_str(), nullptr);
    if (real == nullptr) {
        std::fprintf(stderr, "qm_delay_fs: %s: %s\n", named[0].c_str(), std::strerror(errno));
        return 1;
    }
    source = real;
    std::free(real);

    fuse_operations ops{};
    ops.getattr = GetAttributes;
    ops.open = Open;
    ops.read = Read;
    ops.release = Release;
    ops.readdir = ReadFolder;
    ops.init = Init;
    // Read-only, reachable by every user (Wine's server too). Many threads:
    // the loads under test open many files at once, and the default loop
    // stops at ten.
    std::vector<std::string> args = {"qm_delay_fs", "-o", "ro,default_permissions,allow_other,fsname=qm_delay_fs"};
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    fuse_args fargs = FUSE_ARGS_INIT(static_cast<int>(pointers.size()), pointers.data());
    fuse* fs = fuse_new(&fargs, &ops, sizeof ops, nullptr);
    if (fs == nullptr) return 1;
    if (fuse_mount(fs, named[1].c_str()) != 0) {
        fuse_destroy(fs);
        return 1;
    }
    fuse_set_signal_handlers(fuse_get_session(fs));
    fuse_loop_config* loop = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(loop, 512);
    fuse_loop_cfg_set_idle_threads(loop, 64);
    const int result = fuse_loop_mt(fs, loop);
    fuse_loop_cfg_destroy(loop);
    fuse_remove_signal_handlers(fuse_get_session(fs));
    fuse_unmount(fs);
    fuse_destroy(fs);
    return result == 0 ? 0 : 1;
}
