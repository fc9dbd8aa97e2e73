// Names and reasons shown to a user may hold CR, LF or other control
// characters (a list line's name is taken as it stands): shown escaped, each
// stays on its one line or table cell. Every output (the tool's facts, the
// player's lines, the property page's rows) escapes them the same way.
#pragma once

#include <string>

namespace qm {

// CR, LF and TAB as "\r", "\n", "\t"; every other C0 control and DEL as
// "\xHH"; everything else (UTF-8 sequences, other letters) as it is.
std::string PrintableText(const std::string& text);
std::wstring PrintableText(const std::wstring& text);

}  // namespace qm
