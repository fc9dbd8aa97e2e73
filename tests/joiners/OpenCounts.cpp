#include "tests/joiners/OpenCounts.h"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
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

// Handle values are multiples of 4 from the start of the table; the runtime
// under test may answer no handle count of its own.
long Handles() {
    long open = 0;
    for (ULONG_PTR value = 4; value < 0x40000; value += 4) {
        DWORD flags;
        open += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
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
