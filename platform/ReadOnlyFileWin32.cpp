#include "platform/ReadOnlyFile.h"

#include <new>
#include <utility>

#include "platform/FaultInjection.h"
#include "platform/PlatformTypes.h"
#include "platform/WidePath.h"

namespace qm {

// FILETIME counts 100 ns from 1601; FileTime counts from 1970.
FileTime FileTimeOf(const FILETIME& t) {
    constexpr int64_t kFrom1601 = 116444736000000000LL;
    const int64_t ticks =
        static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) - kFrom1601;
    int64_t seconds = ticks / 10000000, rest = ticks % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    return {seconds, static_cast<int32_t>(rest * 100)};
}

namespace {
// The handle's facts, or false with GetLastError() saying why.
bool StatOf(HANDLE handle, FileStat* facts) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    facts->size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    facts->modified = FileTimeOf(info.ftLastWriteTime);
    facts->changed = facts->modified;
    facts->device = info.dwVolumeSerialNumber;
    facts->file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // A file deleted while open (shared for deletion) keeps its handle but no link.
    facts->linked = info.nNumberOfLinks > 0;
    return true;
}

// What of an open handle's facts can change: its size, write time and links.
// The handle stays on its volume and file, so the identity its open read
// holds; asking for it again is what costs most on a network share under
// Wine (the volume's serial is found by a walk up the file's path, a round
// trip per folder).
bool ChangingStatOf(HANDLE handle, FileStat* facts) {
    FILE_STANDARD_INFO standard{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return false;
    facts->size = standard.EndOfFile.QuadPart;
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(basic.LastWriteTime.QuadPart);
    written.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(basic.LastWriteTime.QuadPart) >> 32);
    facts->modified = FileTimeOf(written);
    facts->changed = facts->modified;
    facts->linked = standard.NumberOfLinks > 0;
    return true;
}
}  // namespace

ReadOnlyFile::~ReadOnlyFile() { Close(); }

// The moved-from file is left closed: its handle's owner gives it up.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept = default;
ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept = default;

ReadOnlyFile ReadOnlyFile::Open(const std::string& path) {
    ReadOnlyFile file;
    if (fault::FailOpen(path)) {
        file.openError = FileErrorFromCode(ERROR_READ_FAULT);
        return file;
    }
    if (fault::NoDescriptorFor(path)) {
        file.openError = FileErrorFromCode(ERROR_TOO_MANY_OPEN_FILES);
        return file;
    }
    std::wstring wide;
    if (!WidePathOf(path, &wide)) {
        file.openError = {FileCause::BadName, ERROR_NO_UNICODE_TRANSLATION};
        return file;
    }
    // No form of the wide API takes more.
    constexpr size_t kLongestPath = 32767;
    if (wide.size() >= kLongestPath) {
        file.openError = {FileCause::NameTooLong, ERROR_FILENAME_EXCED_RANGE};
        return file;
    }
    // Every sharing allowed: a capture program may go on writing the segment
    // (the joiner keeps the length it had at the build), and it may be renamed
    // or deleted while a player holds it.
    FileHandle opened(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened) {
        const DWORD code = GetLastError();
        file.openError = FileErrorFromCode(code);
        // A folder is refused as access denied; say what it is instead.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            file.openError = {FileCause::IsFolder, code};
        return file;
    }
    if (GetFileType(opened.Get()) != FILE_TYPE_DISK) {
        file.openError = {FileCause::NotRegularFile, 0};
        return file;
    }
    file.handle = std::move(opened);
    if (!StatOf(file.handle.Get(), &file.opened)) file.statError = FileErrorFromCode(GetLastError());
    file.pointerLock.reset(new (std::nothrow) CriticalSection);
    return file;
}

bool ReadOnlyFile::IsOpen() const { return static_cast<bool>(handle); }

FileResult<FileStat> ReadOnlyFile::Stat() const {
    using Result = FileResult<FileStat>;
    if (!IsOpen()) return Result::Failure({FileCause::Other, 0});
    if (fault::FailSize()) return Result::Failure(FileErrorFromCode(ERROR_READ_FAULT));
    if (statError.Failed()) return Result::Failure(statError);
    return opened;
}

FileResult<FileStat> ReadOnlyFile::StatNow() const {
    using Result = FileResult<FileStat>;
    if (!IsOpen()) return Result::Failure({FileCause::Other, 0});
    if (fault::FailSize()) return Result::Failure(FileErrorFromCode(ERROR_READ_FAULT));
    fault::CountStatRequest();
    FileStat facts;
    // Where the open could not read the identity, everything is asked.
    if (statError.Failed()) {
        if (!StatOf(handle.Get(), &facts)) return Result::Failure(FileErrorFromCode(GetLastError()));
        return facts;
    }
    facts = opened;
    if (!ChangingStatOf(handle.Get(), &facts)) return Result::Failure(FileErrorFromCode(GetLastError()));
    return facts;
}

bool ReadOnlyFile::SeekTo(int64_t offset) {
    if (!IsOpen() || fault::FailSeek() || offset < 0) return false;
    position = offset;
    return true;
}

FileResult<uint32_t> ReadOnlyFile::ReadAt(int64_t offset, void* buffer, uint32_t count) const {
    using Result = FileResult<uint32_t>;
    if (!IsOpen() || offset < 0) return 0u;
    const uint32_t asked = count;
    count = fault::ShortenRead(count);
    if (count == 0) {
        // An injected failure of a read that asked for something.
        if (asked != 0) return Result::Failure(FileErrorFromCode(ERROR_READ_FAULT));
        return 0u;
    }
    return PlatformReadAt(offset, buffer, count);
}

FileResult<uint32_t> ReadOnlyFile::PlatformReadAt(int64_t offset, void* buffer, uint32_t count) const {
    using Result = FileResult<uint32_t>;
    DWORD got = 0;
    if (!pointerLock) {
        // No lock could be had at the open: a read at an offset, which needs none.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
        if (!ReadFile(handle.Get(), buffer, count, &got, &at)) {
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) return 0u;
            return Result::Failure(FileErrorFromCode(code));
        }
        return static_cast<uint32_t>(got);
    }
    ScopedLock hold(*pointerLock);
    if (handlePosition != offset) {
        LARGE_INTEGER distance;
        distance.QuadPart = offset;
        if (!SetFilePointerEx(handle.Get(), distance, nullptr, FILE_BEGIN)) {
            handlePosition = -1;
            return Result::Failure(FileErrorFromCode(GetLastError()));
        }
        handlePosition = offset;
    }
    if (!ReadFile(handle.Get(), buffer, count, &got, nullptr)) {
        handlePosition = -1;
        return Result::Failure(FileErrorFromCode(GetLastError()));
    }
    handlePosition = offset + got;
    return static_cast<uint32_t>(got);
}

void ReadOnlyFile::Close() {
    handle.Reset();
    position = 0;
    handlePosition = 0;
    openError = FileError{};
    opened = FileStat{};
    statError = FileError{};
}

}  // namespace qm
