#include "tools/player/PlayerOutput.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/WidePath.h"
#include "core/PrintableText.h"

namespace qm::player {

namespace {

bool StdoutIsConsole(HANDLE out) {
    DWORD mode = 0;
    return out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) != 0;
}

void Write(const std::string& utf8) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::wstring wide;
    if (StdoutIsConsole(out) && WideOfUtf8(utf8, &wide)) {
        // The console shows every letter it has a glyph for, whatever its code page.
        std::fflush(stdout);
        DWORD written = 0;
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

}  // namespace

void Say(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        Write(std::string(text.data(), static_cast<size_t>(length)));
    }
    va_end(again);
}

std::string Shown(const std::wstring& text) {
    std::string utf8;
    // A lone surrogate has no UTF-8 form: each wide unit is shown as is, escaped.
    if (!Utf8OfWide(PrintableText(text).c_str(), &utf8)) {
        for (wchar_t c : text) utf8 += c < 0x80 ? PrintableText(std::string(1, static_cast<char>(c))) : "?";
    }
    return utf8;
}

}  // namespace qm::player
