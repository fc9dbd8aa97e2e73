// A block from malloc or aligned_alloc, freed with free.
#pragma once

#include <cstdlib>

#include "platform/UniqueHandle.h"

namespace qm {

template <typename T>
void FreeHeapBlock(T* block) {
    std::free(block);
}

template <typename T>
using HeapBlock = UniqueHandle<T*, FreeHeapBlock<T>>;

}  // namespace qm
