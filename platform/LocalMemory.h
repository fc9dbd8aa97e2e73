// Owns one block from the local heap (LocalAlloc, or a system call that
// hands out such a block: CommandLineToArgvW, FormatMessage), freed with
// LocalFree.
#pragma once

#include "platform/PlatformTypes.h"
#include "platform/UniqueHandle.h"

namespace qm {

template <typename T>
void FreeLocalMemory(T* block) {
    LocalFree(block);
}

template <typename T>
using LocalMemory = UniqueHandle<T*, FreeLocalMemory<T>>;

}  // namespace qm
