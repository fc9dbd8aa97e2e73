// qm_hold_file PATH MODE SECONDS [STOPFILE]: holds a file open from another
// process, as a capture program does, while a test reads it, for the time
// given or until STOPFILE exists.
//   exclusive  opens it for writing and shares nothing: others cannot open it
//   append     opens it for writing, sharing reading, and appends 4 KiB every
//              10 ms for the time given
// Writes "held" to standard output once the file is open; the exit status
// is the number of writes that failed (0 when all went through), 100 when
// the file cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/KernelHandle.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: qm_hold_file PATH exclusive|append SECONDS [STOPFILE]\n");
        return 2;
    }
    const std::string mode = argv[2];
    const DWORD share = mode == "exclusive" ? 0 : FILE_SHARE_READ;
    HANDLE opened = CreateFileA(argv[1], GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        std::printf("cannot open: error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 100;
    }
    qm::KernelHandle file(opened);
    std::printf("held\n");
    std::fflush(stdout);
    const DWORD until = GetTickCount() + static_cast<DWORD>(std::atof(argv[3]) * 1000);
    int failures = 0, writes = 0;
    std::vector<char> block(4096, 'w');
    const char* stop = argc == 5 ? argv[4] : nullptr;
    while (static_cast<LONG>(until - GetTickCount()) > 0 &&
           (stop == nullptr || GetFileAttributesA(stop) == INVALID_FILE_ATTRIBUTES)) {
        if (mode == "append") {
            DWORD written = 0;
            SetFilePointer(file.Get(), 0, nullptr, FILE_END);
            if (!WriteFile(file.Get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr) ||
                written != block.size())
                ++failures;
            ++writes;
        }
        Sleep(10);
    }
    file.Reset();  // let go before saying so
    std::printf("writes %d, failed %d\n", writes, failures);
    return failures;
}
