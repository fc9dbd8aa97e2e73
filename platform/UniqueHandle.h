// Owns one handle (or block) and gives it back through its closing function
// at the end of scope. The value Handle{} means "none" and is never closed.
#pragma once

#include <type_traits>

namespace qm {

template <typename Handle, void (*Close)(Handle)>
class UniqueHandle {
public:
    UniqueHandle() = default;
    // Takes over a handle the caller already owns.
    explicit UniqueHandle(Handle held) : value(held) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : value(other.Detach()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Detach());
        return *this;
    }

    Handle Get() const { return value; }
    // For handles that are pointers to a structure.
    template <typename H = Handle, typename = std::enable_if_t<std::is_pointer_v<H>>>
    H operator->() const {
        return value;
    }
    explicit operator bool() const { return value != Handle{}; }
    // Closes the current one and gives the slot for an out parameter.
    Handle* Receive() {
        Reset();
        return &value;
    }
    // Closes the current handle and takes over another (or none).
    void Reset(Handle other = Handle{}) {
        Handle old = value;
        value = other;
        if (old != Handle{}) Close(old);
    }
    // Hands the handle to a caller that will close it.
    Handle Detach() {
        Handle held = value;
        value = Handle{};
        return held;
    }

private:
    Handle value{};
};

}  // namespace qm
