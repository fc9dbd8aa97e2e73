// What the runtime itself allows for a load's opens: every file of a folder
// (its names taken first, untimed) opened, read once and closed, by THREADS
// threads at once, as a load does with the files it has in flight. Prints the
// wall seconds of the opens.
//   qm_open_loop.exe FOLDER THREADS [SUFFIX]
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Shared by all the threads without a lock: paths is filled before the first thread starts and
// only read afterwards, and the two counters are atomic.
struct Work {
    std::vector<std::wstring> paths;
    std::atomic<size_t> next{0};
    std::atomic<unsigned> failed{0};
};

DWORD WINAPI OpenEach(void* parameter) {
    Work& work = *static_cast<Work*>(parameter);
    char buffer[4096];
    // Each increment hands an index to one thread only. A thread stops at its first index past the
    // end, so 3 files and 2 threads leave next at 5.
    for (size_t i = work.next++; i < work.paths.size(); i = work.next++) {
        HANDLE file =
            CreateFileW(work.paths[i].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ++work.failed;
            continue;
        }
        DWORD got = 0;
        // Reads at most the first 4096 bytes; an empty file succeeds with 0 bytes and is no
        // failure.
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) ++work.failed;
        CloseHandle(file);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qm_open_loop FOLDER THREADS [SUFFIX]\n");
        return 2;
    }
    const std::wstring folder = argv[1];
    const int threads = _wtoi(argv[2]);
    const std::wstring suffix = argc > 3 ? argv[3] : L"";
    Work work;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*" + suffix).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "qm_open_loop: cannot list the folder (%lu)\n", GetLastError());
        return 1;
    }
    do {
        // This also drops the "." and ".." entries.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            work.paths.push_back(folder + L"\\" + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (threads < 1 || work.paths.empty()) {
        std::fprintf(stderr, "qm_open_loop: no files or no threads\n");
        return 2;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    // The clock starts before the threads are made, so creating and joining them is part of the
    // printed time.
    QueryPerformanceCounter(&start);
    std::vector<HANDLE> running;
    for (int t = 0; t < threads; ++t) {
        HANDLE thread = CreateThread(nullptr, 0, OpenEach, &work, 0, nullptr);
        // A thread that could not be created needs no replacement: the others take its files
        // through the shared index.
        if (thread) running.push_back(thread);
    }
    // With no thread at all, the main thread does the whole work itself.
    if (running.empty()) OpenEach(&work);
    for (HANDLE thread : running) {
        // Every thread must have ended before wmain returns, since they all use work on its stack.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    QueryPerformanceCounter(&end);
    std::printf("%.6f\n", static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
    // The seconds are printed even when files failed; the exit code tells the difference.
    if (work.failed) {
        std::fprintf(stderr, "qm_open_loop: %u of %zu files failed\n", work.failed.load(), work.paths.size());
        return 1;
    }
    return 0;
}
