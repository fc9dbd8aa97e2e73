// A Win32 kernel object handle (event, semaphore, thread) closed with CloseHandle.
#pragma once

#include "platform/UniqueHandle.h"
#include "platform/PlatformTypes.h"

namespace qm {

// The system call goes through here so that the owner's closing function is
// one of ours (an imported function's address is not a constant).
inline void CloseKernelHandle(HANDLE handle) { CloseHandle(handle); }

using KernelHandle = UniqueHandle<HANDLE, CloseKernelHandle>;

}  // namespace qm
