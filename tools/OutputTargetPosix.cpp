#include "tools/OutputTarget.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qm::tool {

std::FILE* OpenOutputFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

namespace {

// Written by the signal handler, read by the copy: a lock-free atomic is
// safe to touch in a handler.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void Note(int signal) { caught.store(signal); }

// The temporary file has to share the target's folder because rename cannot cross file systems.
// "a/out.mpg" gives "a", "out.mpg" gives "." and "/out.mpg" gives "/".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TargetKind ClassifyTarget(const std::string& path) {
    struct stat st {};
    // A missing folder also answers ENOENT, so such a path passes as Replaceable and fails later,
    // in mkstemp.
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? TargetKind::Replaceable : TargetKind::Unusable;
    if (S_ISREG(st.st_mode)) return TargetKind::Replaceable;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return TargetKind::Unusable;
    }
    return TargetKind::InPlace;
}

bool IsTerminal(std::FILE* stream) { return stream && isatty(fileno(stream)) != 0; }

int TerminalColumns(std::FILE* stream) {
    winsize size{};
    if (!stream || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

bool IdentifyFile(const std::string& path, FileIdentity* identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    *identity = FileIdentity{static_cast<uint64_t>(st.st_dev), 0, static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool HoldsExistingFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::FILE* CreateBeside(const std::string& path, std::string* temporaryPath) {
    // "a/out.mpg" becomes "a/.out.mpg.quillmark-XXXXXX". mkstemp overwrites the six X's in place,
    // hence the writable, terminated copy.
    std::string pattern = FolderOf(path) + "/." + BaseOf(path) + ".quillmark-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    // mkstemp makes it private; the finished file gets what the old one had,
    // or what a new file would.
    struct stat old {};
    mode_t mode;
    if (stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. With a mask of 022
        // the file gets 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        // close and unlink may change errno, and the caller is to see why fdopen failed.
        const int saved = errno;
        close(fd);
        unlink(name.data());
        errno = saved;
        return nullptr;
    }
    *temporaryPath = name.data();
    return file;
}

bool ReplaceWith(const std::string& temporaryPath, const std::string& path) {
    return std::rename(temporaryPath.c_str(), path.c_str()) == 0;
}

bool RemoveMadeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool IsStandardOutput(const std::string& path) {
    struct stat out {
    }, file{};
    if (fstat(STDOUT_FILENO, &out) != 0 || stat(path.c_str(), &file) != 0) return false;
    return out.st_dev == file.st_dev && out.st_ino == file.st_ino;
}

bool OutputIsFile(const std::string& outPath, const ReadOnlyFile& file) {
    struct stat out {};
    const int got = outPath == "-" ? fstat(STDOUT_FILENO, &out) : stat(outPath.c_str(), &out);
    // The segment's identity as its open found it: asking its storage again
    // would cost a round trip for every segment before the first byte.
    const FileResult<FileStat> segment = file.Stat();
    return got == 0 && segment && FileStatOf(out).SameFileAs(segment.Value());
}

bool OutputFacts(const std::string& outPath, FileStat* facts) {
    struct stat out {};
    if ((outPath == "-" ? fstat(STDOUT_FILENO, &out) : stat(outPath.c_str(), &out)) != 0) return false;
    *facts = FileStatOf(out);
    return true;
}

void CatchInterruptions() {
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write blocked on a pipe or FIFO returns, so the
    // interruption is seen at once.
    action.sa_flags = 0;
    // Every signal whose default ends the process without a crash: a closed
    // terminal or ssh session (SIGHUP), Ctrl-\ (SIGQUIT), a reader of
    // standard error or output gone (SIGPIPE), limits and timers. Each would
    // otherwise leave the temporary file behind.
    for (const int signal :
         {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF})
        sigaction(signal, &action, nullptr);
}

int Interruption() { return caught.load(); }

}  // namespace qm::tool
