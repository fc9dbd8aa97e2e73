// JSON text for `quillmark info --json` and the programs that check it.
#pragma once

#include <string>

namespace qm::tool {

// The text as a JSON string literal, quotes included, that always parses:
// valid UTF-8 as it is, control characters escaped, and each byte that is
// not part of valid UTF-8 (overlong forms, surrogates, past U+10FFFF) as
// U+FFFD. A name that must survive whole goes beside it in its escaped form.
std::string JsonString(const std::string& text);

}  // namespace qm::tool
