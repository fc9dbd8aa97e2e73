/*
 * Turns a "file:" URL into a Windows path in a fixed order: scheme, host or drive form, percent
 * escapes, then slashes. Text without that scheme is returned untouched, percent signs included.
 */
#include "mediafoundation/FileUrl.h"

#include <cwctype>

#include "platform/PlatformTypes.h"

namespace qm {

namespace {

// Gives -1 for a character that is no hex digit, which makes PathFromUrl keep the percent sign as
// it stands.
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size > 0 ? size : 0, L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size);
    return out;
}

}  // namespace

std::wstring PathFromUrl(const wchar_t* url) {
    std::wstring text(url != nullptr ? url : L"");
    bool fileScheme = text.size() >= 5 && _wcsnicmp(text.c_str(), L"file:", 5) == 0;
    if (!fileScheme) return text;
    std::wstring rest = text.substr(5);
    if (rest.compare(0, 2, L"//") == 0) {
        rest.erase(0, 2);
        // "file:///C:/..." has an empty host; "file://server/..." names one.
        if (!rest.empty() && rest[0] == L'/')
            rest.erase(0, 1);
        else
            rest = L"//" + rest;
    } else if (rest.size() >= 3 && rest[0] == L'/' && rest[2] == L':') {
        // "file:/C:/a" arrives here as "/C:/a" and becomes "C:/a".
        rest.erase(0, 1);
    }
    // Escapes stand for UTF-8 bytes, so decoding works on bytes: "%C3%A9" yields two bytes that
    // only together form one character.
    std::string bytes = ToUtf8(rest);
    std::string decoded;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // An escape needs two hex digits after the sign; "100%" and "%4G" pass through unchanged.
        if (bytes[i] == '%' && i + 2 < bytes.size() && HexValue(bytes[i + 1]) >= 0 && HexValue(bytes[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(bytes[i + 1]) * 16 + HexValue(bytes[i + 2]));
            i += 2;
        } else {
            decoded += bytes[i];
        }
    }
    std::wstring path = FromUtf8(decoded);
    // Runs after decoding, so a slash written as "%2F" becomes a backslash too.
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

}  // namespace qm
