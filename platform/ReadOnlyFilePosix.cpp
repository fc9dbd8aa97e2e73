/*
 * Opens, stats and reads a regular file through POSIX descriptors. Open gathers the facts with one
 * fstat and keeps them; Stat answers from that copy, while StatNow asks the system again. SeekTo
 * only sets the position kept in the object, and the reads go through pread at an explicit offset.
 * Injected faults are consulted before the system calls they stand for, so a planned failure never
 * reaches the platform.
 */
#include "platform/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/FaultInjection.h"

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

FileStat FileStatOf(const struct stat& st) {
    FileStat facts;
    facts.size = static_cast<int64_t>(st.st_size);
    // Nanoseconds stay below 1000000000, which fits 32 bits.
    facts.modified = {static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int32_t>(st.st_mtim.tv_nsec)};
    facts.changed = {static_cast<int64_t>(st.st_ctim.tv_sec), static_cast<int32_t>(st.st_ctim.tv_nsec)};
    facts.device = static_cast<uint64_t>(st.st_dev);
    facts.file = static_cast<uint64_t>(st.st_ino);
    facts.linked = st.st_nlink > 0;
    return facts;
}

ReadOnlyFile::~ReadOnlyFile() { Close(); }

// The moved-from file is left closed: its descriptor's owner gives it up.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept = default;
ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept = default;

ReadOnlyFile ReadOnlyFile::Open(const std::string& path) {
    ReadOnlyFile file;
    if (fault::FailOpen(path)) {
        file.openError = FileErrorFromCode(EIO);
        return file;
    }
    if (fault::NoDescriptorFor(path)) {
        file.openError = FileErrorFromCode(EMFILE);
        return file;
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
    FileDescriptor opened(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const int fd = opened.Get();
    if (!opened) {
        file.openError = FileErrorFromCode(static_cast<uint32_t>(errno));
        return file;
    }
    // In each refusal below the descriptor stays with the local owner, so the returned file is
    // unopened and carries only its cause.
    struct stat st;
    // Only regular files are segments; a folder opens on POSIX but not on Windows.
    if (::fstat(fd, &st) != 0) {
        file.openError = FileErrorFromCode(static_cast<uint32_t>(errno));
    } else if (S_ISDIR(st.st_mode)) {
        file.openError = {FileCause::IsFolder, static_cast<uint32_t>(EISDIR)};
    } else if (!S_ISREG(st.st_mode)) {
        file.openError = {FileCause::NotRegularFile, 0};
    } else {
        // Regular files never block; reads behave as without the flag, cleared all the same.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        file.descriptor = std::move(opened);
        // The facts come from the fstat that proved the file regular, so type, size and identity
        // belong to one moment.
        file.opened = FileStatOf(st);
    }
    return file;
}

bool ReadOnlyFile::IsOpen() const { return static_cast<bool>(descriptor); }

FileResult<FileStat> ReadOnlyFile::Stat() const {
    using Result = FileResult<FileStat>;
    if (!IsOpen()) return Result::Failure({FileCause::Other, 0});
    if (fault::FailSize()) return Result::Failure(FileErrorFromCode(EIO));
    return opened;
}

FileResult<FileStat> ReadOnlyFile::StatNow() const {
    using Result = FileResult<FileStat>;
    if (!IsOpen()) return Result::Failure({FileCause::Other, 0});
    if (fault::FailSize()) return Result::Failure(FileErrorFromCode(EIO));
    // Counted only here, past the checks, so a closed file or an injected failure adds nothing.
    fault::CountStatRequest();
    struct stat st;
    if (::fstat(descriptor.Get(), &st) != 0) return Result::Failure(FileErrorFromCode(static_cast<uint32_t>(errno)));
    // The facts kept from the open are not updated: Stat goes on giving the old size after the
    // file has grown.
    return FileStatOf(st);
}

bool ReadOnlyFile::SeekTo(int64_t offset) {
    // An offset past the end is accepted; a read there yields 0 bytes.
    if (!IsOpen() || fault::FailSeek() || offset < 0) return false;
    position = offset;
    return true;
}

FileResult<uint32_t> ReadOnlyFile::ReadAt(int64_t offset, void* buffer, uint32_t count) const {
    if (!IsOpen() || offset < 0) return 0u;
    // ShortenRead may turn the count into 0, so the original is kept to tell the cases apart: 4096
    // cut to 0 is a failure, while 0 asked is 0 read. Without it an injected failure would look
    // like the end of the file.
    const uint32_t asked = count;
    count = fault::ShortenRead(count);
    if (count == 0) {
        // An injected failure of a read that asked for something.
        if (asked != 0) return FileResult<uint32_t>::Failure(FileErrorFromCode(EIO));
        return 0u;
    }
    return PlatformReadAt(offset, buffer, count);
}

FileResult<uint32_t> ReadOnlyFile::PlatformReadAt(int64_t offset, void* buffer, uint32_t count) const {
    for (;;) {
        // pread leaves the descriptor's own offset alone, which lets threads share it. It may
        // yield fewer bytes than asked, and the short count is passed on as it is.
        const ssize_t got = ::pread(descriptor.Get(), buffer, count, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<uint32_t>(got);
        // A signal before any byte was read is no failure: the same read is made again.
        if (errno != EINTR) return FileResult<uint32_t>::Failure(FileErrorFromCode(static_cast<uint32_t>(errno)));
    }
}

void ReadOnlyFile::Close() {
    descriptor.Reset();
    position = 0;
    // The cause of a failed open is cleared too, so OpenError() has to be read before Close.
    openError = FileError{};
    opened = FileStat{};
}

}  // namespace qm
