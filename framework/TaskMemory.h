// Owns one block of COM task memory (CoTaskMemAlloc / CoTaskMemFree).
#pragma once

#include <cstddef>

#include "platform/PlatformTypes.h"

namespace qm {

template <typename T>
class TaskMemory {
public:
    explicit TaskMemory(T* block = nullptr) : block(block) {}
    ~TaskMemory() { CoTaskMemFree(block); }
    TaskMemory(const TaskMemory&) = delete;
    TaskMemory& operator=(const TaskMemory&) = delete;
    TaskMemory(TaskMemory&& other) noexcept : block(other.Detach()) {}
    TaskMemory& operator=(TaskMemory&& other) noexcept {
        Reset(other.Detach());
        return *this;
    }

    // Room for count objects of T, uninitialised; null when none is left.
    static T* Allocate(std::size_t count = 1) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
        return static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
    }

    T* Get() const { return block; }
    T* operator->() const { return block; }
    explicit operator bool() const { return block != nullptr; }
    // Frees the current block and gives the slot for an out parameter.
    T** Receive() {
        Reset();
        return &block;
    }
    void Reset(T* other = nullptr) {
        CoTaskMemFree(block);
        block = other;
    }
    // Hands the block to a receiver that will free it.
    T* Detach() {
        T* held = block;
        block = nullptr;
        return held;
    }

private:
    T* block;
};

}  // namespace qm
