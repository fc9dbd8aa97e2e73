#include "tests/joiners/OpenCounts.h"

#include <chrono>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>
#else
#include <dirent.h>
#endif

namespace qm::test {

namespace {

#ifdef _WIN32
long Threads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    long count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == self;
    CloseHandle(snapshot);
    return count;
}

// The runtime makes handles of its own on first use and under contention
// (under Wine, a semaphore or an event for a lock), so only the kinds a load
// makes are counted: files and threads. Handle values are multiples of 4 from
// the start of the table; the runtime under test may answer no handle count.
using QueryObject = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);

bool IsFileOrThread(QueryObject query, HANDLE handle) {
    alignas(PUBLIC_OBJECT_TYPE_INFORMATION) unsigned char buffer[512];
    ULONG length = 0;
    if (query(handle, ObjectTypeInformation, buffer, sizeof buffer, &length) < 0) return false;
    const UNICODE_STRING& name = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer)->TypeName;
    const std::wstring type(name.Buffer, name.Length / sizeof(wchar_t));
    return type == L"File" || type == L"Thread";
}

long Handles() {
    const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    if (query == nullptr) return -1;
    long open = 0;
    for (ULONG_PTR value = 4; value < 0x40000; value += 4) {
        DWORD flags;
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        open += GetHandleInformation(handle, &flags) != 0 && IsFileOrThread(query, handle);
    }
    return open;
}
#else
// The entries of a folder of /proc; ownListing: less the descriptor the
// listing itself holds open.
long Entries(const char* folder, bool ownListing) {
    DIR* d = ::opendir(folder);
    if (d == nullptr) return -1;
    long count = 0;
    while (const dirent* e = ::readdir(d)) count += e->d_name[0] != '.';
    ::closedir(d);
    return count - (ownListing ? 1 : 0);
}
long Threads() { return Entries("/proc/self/task", false); }
long Handles() { return Entries("/proc/self/fd", true); }
#endif

}  // namespace

OpenCounts OpenCounts::Now() { return {Threads(), Handles()}; }

bool OpenCounts::BackTo(const OpenCounts& earlier, std::string* grown) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const OpenCounts now = Now();
        if (now.threads <= earlier.threads && now.handles <= earlier.handles) return true;
        if (std::chrono::steady_clock::now() > deadline) {
            *grown = "threads " + std::to_string(earlier.threads) + " -> " + std::to_string(now.threads) +
                     ", handles " + std::to_string(earlier.handles) + " -> " + std::to_string(now.handles);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace qm::test
