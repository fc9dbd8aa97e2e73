/*
 * Converts text between UTF-8, the ANSI code page and UTF-16, and shapes paths for the wide API.
 * Each conversion asks Windows for the length first, then fills a buffer of that size, and refuses
 * invalid input instead of replacing it.
 */
#include "platform/WidePath.h"

#include "platform/PlatformTypes.h"

namespace qm {

namespace {

bool WideOf(UINT codePage, const std::string& text, std::wstring* wide) {
    wide->clear();
    // MultiByteToWideChar treats a zero length as an error, so empty text has to succeed here.
    if (text.empty()) return true;
    const int n =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return false;
    wide->resize(static_cast<size_t>(n));
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &(*wide)[0],
                               n) == n;
}

// The plain API stops short of MAX_PATH; keep well clear of where it does.
constexpr size_t kPlainPathLimit = 240;

}  // namespace

bool WidePathOf(const std::string& utf8, std::wstring* wide) {
    if (!WideOf(CP_UTF8, utf8, wide)) return false;
    for (wchar_t& c : *wide)
        if (c == L'/') c = L'\\';
    // A path of 239 units is left as it is, one of 240 goes on to be prefixed; a path that already
    // has the prefix must not get it twice.
    if (wide->size() < kPlainPathLimit || wide->compare(0, 4, L"\\\\?\\") == 0) return true;
    // The prefixed form takes no relative parts: resolve them first.
    const DWORD n = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (n == 0) return true;  // the open will say what is wrong with it
    // This first length counts the terminator, the second does not: a full path of 250 units gives
    // n = 251, then written = 250. A result of n or more means the path outgrew the buffer in
    // between, and the unprefixed path is kept.
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(wide->c_str(), n, &full[0], nullptr);
    if (written == 0 || written >= n) return true;
    full.resize(written);
    if (full.compare(0, 2, L"\\\\") == 0)
        *wide = L"\\\\?\\UNC\\" + full.substr(2);
    else
        *wide = L"\\\\?\\" + full;
    return true;
}

bool WideOfUtf8(const std::string& utf8, std::wstring* wide) { return WideOf(CP_UTF8, utf8, wide); }

bool Utf8OfWide(const wchar_t* text, std::string* utf8) {
    utf8->clear();
    if (text == nullptr || *text == L'\0') return true;
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return false;
    utf8->resize(static_cast<size_t>(n));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, &(*utf8)[0], n, nullptr, nullptr) != n)
        return false;
    // The length of -1 made the count include the terminator: "abc" gives n = 4 and is cut to 3.
    utf8->resize(static_cast<size_t>(n - 1));
    return true;
}

bool Utf8OfAnsi(const std::string& ansi, std::string* utf8) {
    std::wstring wide;
    if (!WideOf(CP_ACP, ansi, &wide)) return false;
    return Utf8OfWide(wide.c_str(), utf8);
}

}  // namespace qm
