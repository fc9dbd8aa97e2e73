/*
 * Each conversion calls the Windows routine twice, first to measure and then to fill. Null text,
 * empty text and a failed conversion come back as an empty string.
 */
#include "framework/AnsiText.h"

namespace qm {

std::string ToAnsi(const wchar_t* text) {
    if (text == nullptr || *text == L'\0') return std::string();
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string narrow(static_cast<size_t>(size), '\0');
    size = WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], size, nullptr, nullptr);
    // The size counts the terminator, because a length of -1 converts it too: L"abc" in a
    // single-byte code page measures 4, and the resize leaves 3.
    narrow.resize(size > 0 ? static_cast<size_t>(size - 1) : 0);
    return narrow;
}

std::wstring FromAnsi(const char* text) {
    if (text == nullptr || *text == '\0') return std::wstring();
    int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (size <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    size = MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], size);
    wide.resize(size > 0 ? static_cast<size_t>(size - 1) : 0);
    return wide;
}

}  // namespace qm
