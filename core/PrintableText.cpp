#include "core/PrintableText.h"

#include <cstdio>

namespace qm {

namespace {

template <typename Char>
std::basic_string<Char> Escaped(const std::basic_string<Char>& text) {
    std::basic_string<Char> shown;
    shown.reserve(text.size());
    for (Char c : text) {
        const unsigned long code = static_cast<unsigned long>(c) & (sizeof(Char) == 1 ? 0xFFul : 0xFFFFFFFFul);
        const char* named = code == '\r' ? "\\r" : code == '\n' ? "\\n" : code == '\t' ? "\\t" : nullptr;
        char hex[16] = {};
        if (named == nullptr && (code < 0x20 || code == 0x7F)) {
            std::snprintf(hex, sizeof hex, "\\x%02lX", code);
            named = hex;
        }
        if (named == nullptr) {
            shown += c;
            continue;
        }
        for (; *named != '\0'; ++named) shown += static_cast<Char>(*named);
    }
    return shown;
}

}  // namespace

std::string PrintableText(const std::string& text) { return Escaped(text); }
std::wstring PrintableText(const std::wstring& text) { return Escaped(text); }

}  // namespace qm
