// An owned copy of a wide string, or no string at all (null).
#pragma once

#include <cstddef>
#include <memory>

#include "platform/PlatformTypes.h"

namespace qm {

class WideText {
public:
    WideText() = default;
    // A null text, or a copy that cannot be allocated, leaves no text.
    explicit WideText(LPCWSTR initial) { Set(initial); }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    void Set(LPCWSTR text);
    void Clear() { text.reset(); }
    // Null when there is no text.
    LPCWSTR Get() const { return text.get(); }
    // Exact comparison, 16-bit unit by unit; no text equals nothing.
    bool Equals(LPCWSTR other) const;
    // At most capacity - 1 characters and a terminator; an empty string when
    // there is no text. capacity must be at least 1.
    void CopyTruncated(WCHAR* target, std::size_t capacity) const;
    // The whole text with its terminator in task memory, which the receiver
    // frees: E_POINTER when there is no text, E_OUTOFMEMORY when no memory.
    HRESULT NewTaskCopy(LPWSTR* out) const;

private:
    std::unique_ptr<WCHAR[]> text;
};

}  // namespace qm
