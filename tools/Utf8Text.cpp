/*
 * Decodes UTF-8 one code point at a time and builds checks and printable forms of names on that.
 * NextCodePoint alone decides what is valid; the loops in IsValidUtf8, DisplayForm and EscapedForm
 * rely on it to move the position forward. SameIgnoringCase compares bytes without decoding.
 */
#include "tools/Utf8Text.h"

#include <cstdio>

#include "core/PrintableText.h"

namespace qm::tool {

bool NextCodePoint(const std::string& text, size_t* at, uint32_t* codePoint) {
    const size_t i = *at;
    const auto c = static_cast<unsigned char>(text[i]);
    // Moved before any check, so a caller's loop advances after a failure too and retries at the
    // next byte. *at must be below text.size() on entry.
    ++*at;
    if (c < 0x80) {
        *codePoint = c;
        return true;
    }
    // The length a lead byte announces and the least value of that length.
    size_t length = 0;
    uint32_t value = 0, least = 0;
    if ((c & 0xE0) == 0xC0)
        length = 2, value = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0)
        length = 3, value = c & 0x0F, least = 0x800;
    else if ((c & 0xF8) == 0xF0)
        length = 4, value = c & 0x07, least = 0x10000;
    else
        return false;
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // The least value rejects overlong forms: C0 AF decodes to 0x2F, below 0x80.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    *at = i + length;
    *codePoint = value;
    return true;
}

bool IsValidUtf8(const std::string& text) {
    uint32_t cp = 0;
    for (size_t at = 0; at < text.size();)
        if (!NextCodePoint(text, &at, &cp)) return false;
    return true;
}

std::string DisplayForm(const std::string& text) {
    std::string shown;
    uint32_t cp = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t from = at;
        // A sequence cut short gives one mark per byte: E2 82 at the end shows as two.
        if (NextCodePoint(text, &at, &cp))
            shown.append(text, from, at - from);
        else
            shown += "\xEF\xBF\xBD";
    }
    return shown;
}

std::string EscapedForm(const std::string& text) {
    std::string escaped;
    uint32_t cp = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t from = at;
        if (NextCodePoint(text, &at, &cp)) {
            // Doubling the backslash keeps a name that literally contains "\xFF" distinct from one
            // holding the byte FF.
            if (cp == '\\')
                escaped += "\\\\";
            else
                escaped.append(text, from, at - from);
            continue;
        }
        char hex[8];
        // Without the cast a negative char would be sign-extended and print more than two digits.
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[from]));
        escaped += hex;
    }
    return escaped;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string ShownPath(const std::string& name) {
    const std::string printable = PrintableText(name);
    // Control bytes are valid UTF-8 and pass through EscapedForm unchanged, so PrintableText has
    // to run after it.
    return printable == name && IsValidUtf8(name) ? name : PrintableText(EscapedForm(name));
}

}  // namespace qm::tool
