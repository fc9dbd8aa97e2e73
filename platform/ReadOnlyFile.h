// One file opened for reading, owned for its lifetime. Others may go on
// reading, writing, renaming and deleting it meanwhile: a capture program
// keeps writing its segment while a player has it open.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileError.h"
#include "platform/FileKey.h"
#include "platform/FileResult.h"
#ifdef _WIN32
#include <memory>

#include "platform/CriticalSection.h"
#include "platform/KernelHandle.h"
#else
#include "platform/FileDescriptor.h"
#endif

#ifndef _WIN32
struct stat;
#endif

namespace qm {

// A moment a file was written or changed, in seconds and nanoseconds since 1970.
struct FileTime {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
    bool operator==(const FileTime& o) const { return seconds == o.seconds && nanoseconds == o.nanoseconds; }
    bool operator!=(const FileTime& o) const { return !(*this == o); }
    bool operator<(const FileTime& o) const {
        return seconds != o.seconds ? seconds < o.seconds : nanoseconds < o.nanoseconds;
    }
};

// What the platform tells of an open file in one request.
struct FileStat {
    int64_t size = 0;
    FileTime modified;  // the contents' last write
    // The last change of contents or attributes (POSIX st_ctime), which no
    // caller can set back; Windows offers no such time here: its write time.
    FileTime changed;
    // Which file it is: device and inode, or volume serial and file index.
    uint64_t device = 0;
    uint64_t file = 0;
    // False once every name of the file is gone (deleted while open).
    bool linked = true;
    bool SameFileAs(const FileStat& o) const { return device == o.device && file == o.file; }
};

#ifndef _WIN32
// What fstat or fstatat said, in these terms.
FileStat FileStatOf(const struct stat& st);
#else
// A time as the platform gives it (100 ns steps from 1601), in these terms.
FileTime FileTimeOf(const FILETIME& t);
#endif

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens an existing regular file for reading, never waiting for a peer
    // (a FIFO is refused, not waited on). The path is UTF-8 (on Windows
    // opened through the wide API, past 260 characters too; a backslash
    // separates folders on both). Returns an unopened file on failure, its
    // OpenError() saying why.
    static ReadOnlyFile Open(const std::string& path);
    // An unopened file whose OpenError() is why, for an opener that refuses
    // a file it did open.
    static ReadOnlyFile Refused(const FileError& why);

    bool IsOpen() const;
    // Why Open failed; no cause for a file that opened. Nothing else sets
    // it: every later call gives its own cause with its result.
    const FileError& OpenError() const { return openError; }
    // Which file it is, from the identity its open found; not known for a
    // file not open, or where the platform could not tell.
    FileKey Key() const;
    // The file's size, times and identity as its open found them: asking
    // again would cost another round trip on storage where every request is
    // one. Why the platform could not tell, for a file that opened all the
    // same, or one not open.
    FileResult<FileStat> Stat() const;
    // The same, asked of the platform now: for noticing what became of the
    // file since it was opened.
    FileResult<FileStat> StatNow() const;
    // Positions the file at an offset from its beginning; false on failure.
    // The position is kept here: a seek costs no platform call of its own
    // (the read takes the position along, or moves the handle first only
    // when it is elsewhere).
    [[nodiscard]] bool SeekTo(int64_t offset);
    // One platform read at the current position, which moves past the bytes
    // read: the bytes read (0 at the end), or the cause of the failure.
    FileResult<uint32_t> Read(void* buffer, uint32_t count);
    // One platform read of count bytes at offset that leaves the position
    // alone and keeps nothing: several threads may read one file at once.
    // The bytes read (0 at the end, or for a file not open), or the cause of
    // the failure.
    FileResult<uint32_t> ReadAt(int64_t offset, void* buffer, uint32_t count) const;
    // ReadAt for a read that only brings bytes into the storage client's
    // cache ahead of the reads that use them (on another thread, as files are
    // opened ahead): the test builds' injected faults leave it alone and fall
    // on the reads that decide, whichever thread came first.
    FileResult<uint32_t> ReadAhead(int64_t offset, void* buffer, uint32_t count) const;
    // Stat for the same reads ahead, which the injected faults leave alone too.
    FileResult<FileStat> StatAhead() const;
    void Close();
#ifndef _WIN32
    // For the kernel's file-to-file copies; -1 when not open.
    int Descriptor() const { return descriptor.Get(); }
#else
    // For asking the system about the open file; INVALID_HANDLE_VALUE when not open.
    HANDLE NativeHandle() const { return handle.Get(); }
#endif

private:
    // One read at offset, of a file that is open; count is not 0.
    FileResult<uint32_t> PlatformReadAt(int64_t offset, void* buffer, uint32_t count) const;

    int64_t position = 0;
    FileError openError;
    FileStat opened;
    // Why the open could not tell the facts above; none when it could.
    FileError statError;
#ifdef _WIN32
    // Empty when closed (a failed open's INVALID_HANDLE_VALUE is the owner's none).
    FileHandle handle;
    // Where the handle's own pointer is; -1 when a failure left it unknown.
    // Both under pointerLock: a read moves the pointer only when it is not
    // where the read starts, so reads in sequence make one call each (a read
    // at an offset through OVERLAPPED costs a completion or an event round
    // trip to the server under Wine on every read). A synchronous handle
    // serialises its reads anyway, so the lock costs readers no parallelism.
    mutable int64_t handlePosition = 0;
    std::unique_ptr<CriticalSection> pointerLock;
#else
    FileDescriptor descriptor;
#endif
};

}  // namespace qm
