// Owns one block of COM task memory (CoTaskMemAlloc / CoTaskMemFree).
#pragma once

#include <cstddef>

#include "platform/PlatformTypes.h"
#include "platform/UniqueHandle.h"

namespace qm {

template <typename T>
void FreeTaskMemory(T* block) {
    CoTaskMemFree(block);
}

template <typename T>
class TaskMemory : public UniqueHandle<T*, FreeTaskMemory<T>> {
public:
    using UniqueHandle<T*, FreeTaskMemory<T>>::UniqueHandle;

    // Room for count objects of T, uninitialised; null when none is left.
    static T* Allocate(std::size_t count = 1) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
        return static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
    }
};

}  // namespace qm
