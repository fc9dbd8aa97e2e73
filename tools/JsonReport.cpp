/*
 * Builds JSON string literals by first making the text valid UTF-8 and then escaping byte by byte.
 */
#include "tools/JsonReport.h"

#include <cstdio>

#include "tools/Utf8Text.h"

namespace qm::tool {

std::string JsonString(const std::string& text) {
    const std::string shown = DisplayForm(text);
    std::string out = "\"";
    for (const char ch : shown) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace qm::tool
