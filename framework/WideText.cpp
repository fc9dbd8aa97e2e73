/*
 * Keeps a private copy of a zero-terminated wide string and compares or copies it out; a null
 * pointer stands for no text, which differs from an empty string.
 */
#include "framework/WideText.h"

#include <cstring>
#include <new>

namespace qm {

namespace {
std::size_t LengthOf(LPCWSTR text) {
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}
}  // namespace

void WideText::Set(LPCWSTR source) {
    // The old text is freed first, so source must not point into it.
    text.reset();
    if (source == nullptr) return;
    std::size_t size = LengthOf(source) + 1;
    text.reset(new (std::nothrow) WCHAR[size]);
    if (text) std::memcpy(text.get(), source, size * sizeof(WCHAR));
}

bool WideText::Equals(LPCWSTR other) const {
    if (!text || other == nullptr) return false;
    const WCHAR* own = text.get();
    std::size_t i = 0;
    for (; own[i] != 0 && own[i] == other[i]; ++i) {
    }
    // The loop stops at the first difference or at the end of the own text. "Pin" against "Pins"
    // stops at index 3, where 0 and 's' differ.
    return own[i] == other[i];
}

void WideText::CopyTruncated(WCHAR* target, std::size_t capacity) const {
    std::size_t length = 0;
    if (text) {
        const WCHAR* own = text.get();
        // One place is kept for the terminator: capacity 4 turns "Video" into "Vid".
        while (length + 1 < capacity && own[length] != 0) {
            target[length] = own[length];
            ++length;
        }
    }
    target[length] = 0;
}

HRESULT WideText::NewTaskCopy(LPWSTR* out) const {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!text) return E_POINTER;
    std::size_t bytes = (LengthOf(text.get()) + 1) * sizeof(WCHAR);
    WCHAR* copy = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, text.get(), bytes);
    *out = copy;
    return S_OK;
}

}  // namespace qm
