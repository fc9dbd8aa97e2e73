/*
 * Answers through the Win32 API what a name or standard output leads to, creates and moves the
 * temporary output file, and turns console events into a flag the writer can poll. Names are
 * widened from UTF-8 first, and files that are only looked at are opened with no access rights, so
 * that other users of the file are not disturbed. Two files count as one by volume and file index,
 * with a newer id query where the older one gives no answer. CatchInterruptions has to run before
 * Interruption can report anything.
 */
#include "tools/OutputTarget.h"

#include <windows.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/KernelHandle.h"
#include "platform/WidePath.h"

namespace qm::tool {

namespace {

// The wide path of a UTF-8 name; empty (errno EINVAL) when it is not UTF-8.
std::wstring Wide(const std::string& path) {
    std::wstring wide;
    if (!WidePathOf(path, &wide)) {
        errno = EINVAL;
        // Cleared because several callers take an empty result as the sign of failure and return
        // with the errno set here.
        wide.clear();
    }
    return wide;
}

// Atomic because the system runs a console handler on a thread of its own while the writer reads
// the flag.
std::atomic<LONG> caught{0};

// Looked at only: no access asked, every sharing allowed, folders too.
HANDLE OpenToLookAt(const std::string& path) {
    // The backup flag is what lets CreateFileW open a folder, and the reparse flag opens a link
    // itself instead of what it points to, which ClassifyTarget depends on.
    return CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// FILE_ID_INFO and its class, which the headers declare only for Windows 8
// and later; the query itself is older.
struct FileIdInformation {
    // The system fills this by layout and size, so it has to stay 8 bytes of serial followed by 16
    // bytes of id.
    ULONGLONG volumeSerialNumber;
    BYTE fileId[16];
};
const auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(0x12);

bool SameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    if (GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y))
        return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
               x.nFileIndexLow == y.nFileIndexLow;
    // Some handles (a standard output that Wine inherited from a POSIX file)
    // answer only the newer query, and with a volume serial of 0: the file
    // ids decide then, the volumes only where both are known. A mistake
    // here refuses a copy; it never lets one through.
    FileIdInformation p{}, q{};
    if (!GetFileInformationByHandleEx(a, kFileIdInfo, &p, sizeof p) ||
        !GetFileInformationByHandleEx(b, kFileIdInfo, &q, sizeof q))
        return false;
    // A serial of 0 counts as unknown: 5 against 7 already means different files, while 0 against
    // 7 goes on to compare the ids.
    if (p.volumeSerialNumber != 0 && q.volumeSerialNumber != 0 && p.volumeSerialNumber != q.volumeSerialNumber)
        return false;
    return std::memcmp(p.fileId, q.fileId, sizeof p.fileId) == 0;
}

// Has to run right after the failed call, before another system call can change the last error.
// Codes not listed here become EIO.
void SetErrnoFromLastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_DISK_FULL:
        errno = ENOSPC;
        break;
    default:
        errno = EIO;
    }
}

BOOL WINAPI Note(DWORD event) {
    // Named as the POSIX side names them, so that the exit codes agree.
    caught.store(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 2 : 15);
    // After a close the system ends the process once this returns: give
    // the writer a moment to clean up and end it first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(5000);
    // TRUE marks the event as handled, so the default handler, which would end the process at
    // once, is not reached.
    return TRUE;
}

}  // namespace

TargetKind ClassifyTarget(const std::string& path) {
    FileHandle file(OpenToLookAt(path));
    if (!file) {
        const DWORD error = GetLastError();
        // Only a missing last part makes the name free to use. A missing folder gives
        // ERROR_PATH_NOT_FOUND instead and is refused with ENOENT, since no temporary file could
        // be made there.
        if (error == ERROR_FILE_NOT_FOUND) return TargetKind::Replaceable;
        SetErrnoFromLastError();
        return TargetKind::Unusable;
    }
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) return TargetKind::InPlace;
    BY_HANDLE_FILE_INFORMATION info{};
    // A disk file that will not describe itself is written in place, the choice that does not
    // rename anything over it.
    if (!GetFileInformationByHandle(file.Get(), &info)) return TargetKind::InPlace;
    // Tested before the folder bit, because a link to a folder carries both attributes and counts
    // as a link here.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return TargetKind::InPlace;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        return TargetKind::Unusable;
    }
    return TargetKind::Replaceable;
}

bool IsTerminal(std::FILE* stream) {
    if (!stream) return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console handle, so a file or a pipe gives false.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

int TerminalColumns(std::FILE* stream) {
    if (!stream) return 80;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 80;
    // Both edges are inclusive, hence the 1: a window from 0 to 119 has 120 columns. The window is
    // measured and not the buffer, which may be wider than what is visible.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 80;
}

bool IdentifyFile(const std::string& path, FileIdentity* identity) {
    const std::wstring wide = Wide(path);
    if (wide.empty()) return false;
    // Opened without the reparse flag, unlike OpenToLookAt, so that a link yields the identity of
    // the file behind it.
    FileHandle file(CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    // The two index halves are packed into low and high stays 0: halves 1 and 2 give 4294967298.
    if (GetFileInformationByHandle(file.Get(), &info)) {
        *identity = FileIdentity{info.dwVolumeSerialNumber, 0,
                                 (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
        return true;
    }
    FileIdInformation id{};
    if (!GetFileInformationByHandleEx(file.Get(), kFileIdInfo, &id, sizeof id)) return false;
    // The 16 id bytes are split in memory order, the first eight into low and the last eight into
    // high.
    uint64_t parts[2] = {};
    std::memcpy(parts, id.fileId, sizeof parts);
    *identity = FileIdentity{id.volumeSerialNumber, parts[1], parts[0]};
    return true;
}

bool HoldsExistingFile(const std::string& path) {
    const std::wstring wide = Wide(path);
    if (wide.empty()) return false;
    // Followed through links: what a write would change is the file behind them.
    FileHandle file(CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // Devices and pipes can be opened by name too, so the type is checked before the attributes
    // are asked for.
    if (!file || GetFileType(file.Get()) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(file.Get(), &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::FILE* OpenOutputFile(const std::string& path, const char* mode) {
    const std::wstring wide = Wide(path);
    if (wide.empty()) return nullptr;
    std::wstring wideMode;
    for (const char* c = mode; *c; ++c) wideMode += static_cast<wchar_t>(*c);
    return _wfopen(wide.c_str(), wideMode.c_str());
}

std::FILE* CreateBeside(const std::string& path, std::string* temporaryPath) {
    // The temporary file goes into the target's own folder so that the later move stays on one
    // volume; ReplaceWith does not allow a copy between volumes.
    std::wstring folder = std::filesystem::u8path(path).parent_path().wstring();
    // A bare name such as take.avi has no parent path and means the current folder.
    if (folder.empty()) folder = L".";
    wchar_t name[MAX_PATH + 16] = {};
    // Creates the file, so that no other process can take the name.
    if (GetTempFileNameW(folder.c_str(), L"qm", 0, name) == 0) {
        SetErrnoFromLastError();
        return nullptr;
    }
    std::string utf8;
    // GetTempFileNameW leaves an empty, closed file behind, which is opened here for writing. If
    // its name does not convert or the open fails, the file is deleted again so that nothing stays
    // in the folder.
    std::FILE* file = Utf8OfWide(name, &utf8) ? _wfopen(name, L"wb") : nullptr;
    if (!file) {
        const int saved = errno;
        DeleteFileW(name);
        errno = saved;
        return nullptr;
    }
    *temporaryPath = utf8;
    return file;
}

bool ReplaceWith(const std::string& temporaryPath, const std::string& path) {
    // MOVEFILE_COPY_ALLOWED is left out on purpose: with it, a move to another volume would turn
    // into a copy, and the target could be seen half written. Write-through makes the call return
    // only once the move has reached the disk.
    if (MoveFileExW(Wide(temporaryPath).c_str(), Wide(path).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    SetErrnoFromLastError();
    return false;
}

bool RemoveMadeFile(const std::string& path) {
    if (DeleteFileW(Wide(path).c_str())) return true;
    SetErrnoFromLastError();
    return false;
}

bool IsStandardOutput(const std::string& path) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // A process started without standard output can get a null handle here, not only the invalid
    // one, so both are checked.
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return false;
    FileHandle file(CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && SameFile(out, file.Get());
}

namespace {
// The segment as its open found it, asked nothing again, where the output
// answers the same query; SameFile's ways otherwise.
bool IsSegment(HANDLE out, const ReadOnlyFile& file) {
    BY_HANDLE_FILE_INFORMATION x{};
    const FileResult<FileStat> segment = file.Stat();
    if (segment && GetFileInformationByHandle(out, &x)) {
        FileStat output;
        output.device = x.dwVolumeSerialNumber;
        output.file = (static_cast<uint64_t>(x.nFileIndexHigh) << 32) | x.nFileIndexLow;
        return output.SameFileAs(segment.Value());
    }
    return SameFile(out, file.NativeHandle());
}
}  // namespace

bool OutputIsFile(const std::string& outPath, const ReadOnlyFile& file) {
    if (!file.IsOpen()) return false;
    if (outPath == "-") {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        return out != INVALID_HANDLE_VALUE && out != nullptr && IsSegment(out, file);
    }
    FileHandle named(CreateFileW(Wide(outPath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return named && IsSegment(named.Get(), file);
}

bool OutputFacts(const std::string& outPath, FileStat* facts) {
    // Declared outside the branch so that the opened file lives until the query below. The
    // variable out only borrows a handle, and the one for standard output is not closed here.
    FileHandle named;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (outPath != "-") {
        named = FileHandle(CreateFileW(Wide(outPath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        out = named.Get();
    }
    BY_HANDLE_FILE_INFORMATION x{};
    if (out == INVALID_HANDLE_VALUE || out == nullptr || !GetFileInformationByHandle(out, &x)) return false;
    facts->size = static_cast<int64_t>((static_cast<uint64_t>(x.nFileSizeHigh) << 32) | x.nFileSizeLow);
    facts->device = x.dwVolumeSerialNumber;
    facts->file = (static_cast<uint64_t>(x.nFileIndexHigh) << 32) | x.nFileIndexLow;
    return true;
}

// TRUE adds Note to the process's handlers, and the handler added last is called first, ahead of
// the default one.
void CatchInterruptions() { SetConsoleCtrlHandler(Note, TRUE); }

// The flag is not reset, so once an event has arrived each later call reports it; a second event
// replaces the value of the first.
int Interruption() { return static_cast<int>(caught.load()); }

}  // namespace qm::tool
