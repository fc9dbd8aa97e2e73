// Win32 kernel object handles closed with CloseHandle. Most calls that make
// one (events, threads, semaphores) answer null on failure; CreateFile
// answers INVALID_HANDLE_VALUE, so a file's owner takes that as none.
#pragma once

#include "platform/PlatformTypes.h"
#include "platform/UniqueHandle.h"

namespace qm {

// The system call goes through here so that the owner's closing function is
// one of ours (an imported function's address is not a constant).
inline void CloseKernelHandle(HANDLE handle) { CloseHandle(handle); }

struct InvalidHandleValueIsNone {
    static HANDLE Value() { return INVALID_HANDLE_VALUE; }
    static bool Is(HANDLE handle) { return handle == INVALID_HANDLE_VALUE; }
};

using KernelHandle = UniqueHandle<HANDLE, CloseKernelHandle>;
using FileHandle = UniqueHandle<HANDLE, CloseKernelHandle, InvalidHandleValueIsNone>;

}  // namespace qm
