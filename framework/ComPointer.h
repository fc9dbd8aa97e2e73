// Holds one reference on a COM interface and releases it at the end of scope.
#pragma once

#include "platform/PlatformTypes.h"

namespace qm {

template <typename Interface>
class ComPointer {
public:
    ComPointer() = default;
    // Takes over a reference the caller already holds.
    explicit ComPointer(Interface* held) : pointer(held) {}
    ~ComPointer() { Reset(); }
    ComPointer(const ComPointer& other) : pointer(other.pointer) {
        if (pointer != nullptr) pointer->AddRef();
    }
    ComPointer& operator=(const ComPointer& other) {
        if (other.pointer != nullptr) other.pointer->AddRef();
        Reset(other.pointer);
        return *this;
    }
    ComPointer(ComPointer&& other) noexcept : pointer(other.Detach()) {}
    ComPointer& operator=(ComPointer&& other) noexcept {
        if (this != &other) Reset(other.Detach());
        return *this;
    }

    // Adds a reference of its own to a pointer the caller keeps.
    static ComPointer Share(Interface* shared) {
        if (shared != nullptr) shared->AddRef();
        return ComPointer(shared);
    }

    Interface* Get() const { return pointer; }
    Interface* operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }
    // Hands a reference of its own (or null) to an out parameter.
    void CopyTo(Interface** out) const {
        Interface* held = pointer;  // read once: the slot may be reset meanwhile
        if (held != nullptr) held->AddRef();
        *out = held;
    }
    // Releases the current one and gives the slot for an out parameter.
    Interface** Receive() {
        Reset();
        return &pointer;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    // Releases the current reference and takes over another (or none).
    void Reset(Interface* other = nullptr) {
        Interface* old = pointer;
        pointer = other;
        if (old != nullptr) old->Release();  // the one place a reference is given back
    }
    // Hands the reference to the caller.
    Interface* Detach() {
        Interface* held = pointer;
        pointer = nullptr;
        return held;
    }

private:
    Interface* pointer = nullptr;
};

}  // namespace qm
