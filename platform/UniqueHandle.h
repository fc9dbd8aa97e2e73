// Owns one handle (or block) and gives it back through its closing function
// at the end of scope. Which value means "none" is the handle kind's own
// fact, so it is part of the owner's type: Handle{} (a null pointer, a null
// HANDLE) unless a policy says otherwise, as for a file descriptor (0 is a
// valid one, -1 is none) or a file HANDLE (INVALID_HANDLE_VALUE is none).
#pragma once

#include <type_traits>

namespace qm {

// "None" policies: Value() is what an empty owner holds, Is() what is never
// closed.
template <typename Handle>
struct ValueInitializedIsNone {
    static constexpr Handle Value() { return Handle{}; }
    static constexpr bool Is(Handle handle) { return handle == Handle{}; }
};

// File descriptors: every negative value is a failed open.
struct NegativeIsNone {
    static constexpr int Value() { return -1; }
    static constexpr bool Is(int handle) { return handle < 0; }
};

template <typename Handle, void (*Close)(Handle), typename None = ValueInitializedIsNone<Handle>>
class UniqueHandle {
public:
    UniqueHandle() = default;
    // Takes over a handle the caller already owns (or none).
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
    explicit operator bool() const { return !None::Is(value); }
    // Closes the current one and gives the slot for an out parameter.
    Handle* Receive() {
        Reset();
        return &value;
    }
    // Closes the current handle and takes over another (or none).
    void Reset(Handle other = None::Value()) {
        Handle old = value;
        value = other;
        if (!None::Is(old)) Close(old);
    }
    // Hands the handle to a caller that will close it.
    Handle Detach() {
        Handle held = value;
        value = None::Value();
        return held;
    }

private:
    Handle value = None::Value();
};

}  // namespace qm
