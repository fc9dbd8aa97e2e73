// The entry of the Media Foundation tests: the platform is started once for
// the process. The runtime's media sources may still be ending threads at
// exit, so the result is flushed and the process ended before that.
#include <windows.h>
#include <gtest/gtest.h>
#include <mfapi.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_FULL))) {
        std::printf("MFStartup failed\n");
        return 1;
    }
    int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
