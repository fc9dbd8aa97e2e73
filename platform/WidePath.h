// Paths between the core's UTF-8 and what the Windows wide API takes.
#pragma once

#ifdef _WIN32

#include <string>

namespace qm {

// The wide form of a UTF-8 path, folders separated by backslashes; a path
// too long for the plain API (260 characters) is made absolute and given
// the \\?\ prefix (\\?\UNC\ for a share). False when the text is not UTF-8.
bool WidePathOf(const std::string& utf8, std::wstring* wide);

// Wide text of UTF-8, as it stands; false when it is not UTF-8.
bool WideOfUtf8(const std::string& utf8, std::wstring* wide);
// UTF-8 of wide text; false when it holds a lone surrogate.
bool Utf8OfWide(const wchar_t* text, std::string* utf8);
// UTF-8 of text in the process's ANSI code page; false when a byte
// sequence is not valid there.
bool Utf8OfAnsi(const std::string& ansi, std::string* utf8);

}  // namespace qm

#endif
