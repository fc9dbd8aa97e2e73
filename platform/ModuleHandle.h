// A loaded module (LoadLibrary), freed with FreeLibrary.
#pragma once

#include "platform/PlatformTypes.h"
#include "platform/UniqueHandle.h"

namespace qm {

// The system call goes through here so that the owner's closing function is
// one of ours (an imported function's address is not a constant).
inline void FreeLoadedModule(HMODULE module) { FreeLibrary(module); }

using ModuleHandle = UniqueHandle<HMODULE, FreeLoadedModule>;

}  // namespace qm
