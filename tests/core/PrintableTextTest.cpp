// Control characters in names and reasons come out escaped, in narrow and
// wide text alike; everything else passes as it is.
#include "core/PrintableText.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(PrintableText, ControlCharactersAreEscapedAndTheRestKept) {
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"take1.avi", "take1.avi"},
        {"a\r\nb.avi", "a\\r\\nb.avi"},
        {"tab\there", "tab\\there"},
        {"bell\a esc\x1b del\x7f", "bell\\x07 esc\\x1B del\\x7F"},
        {"D:\\rec\\take.avi", "D:\\rec\\take.avi"},
        {"\xd0\x9a\xd0\xb0\xd0\xb4\xd1\x80.avi", "\xd0\x9a\xd0\xb0\xd0\xb4\xd1\x80.avi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(c.shown, PrintableText(std::string(c.given)));
        const std::string given(c.given), shown(c.shown);
        if (given.find('\xd0') != std::string::npos) continue;  // ASCII cases only, widened as they are
        EXPECT_EQ(std::wstring(shown.begin(), shown.end()), PrintableText(std::wstring(given.begin(), given.end())));
    }
    EXPECT_EQ(L"\u041a\\n\u00e9", PrintableText(std::wstring(L"\u041a\n\u00e9")));
    EXPECT_EQ(std::string("nul\\x00end"), PrintableText(std::string("nul\0end", 7)));
}

}  // namespace
}  // namespace qm
