// Reading names as UTF-8, strictly: no overlong forms, no surrogates, nothing
// past U+10FFFF. Names on Linux are bytes, and a name that is not UTF-8 must
// neither be mangled nor merged with another.
#pragma once

#include <cstdint>
#include <string>

namespace qm::tool {

// The code point at text[*at], moving *at past it; false (with *at moved one
// byte) when the bytes there are not a valid UTF-8 sequence.
bool NextCodePoint(const std::string& text, size_t* at, uint32_t* codePoint);

bool IsValidUtf8(const std::string& text);

// Equal but for the letter case of ASCII letters.
bool SameIgnoringCase(const std::string& a, const std::string& b);

// The text with each byte that is not part of valid UTF-8 as U+FFFD: a form
// to show, not to name a file by.
std::string DisplayForm(const std::string& text);

// A form that keeps every byte and is plain ASCII-safe UTF-8: valid
// sequences as they are, '\' as "\\", every other byte as "\xHH".
std::string EscapedForm(const std::string& text);

// How a name shows in a message: as it is where it is valid UTF-8 without
// control bytes; otherwise as info's text shows it, every byte kept
// (EscapedForm) and control bytes escaped, so that a CR LF in a name cannot
// split a message in two.
std::string ShownPath(const std::string& name);

}  // namespace qm::tool
