// Conversions between wide text and the process's ANSI code page.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

namespace qm {

// Characters the code page lacks become its default character. The output
// is sized by the conversion itself, so nothing is cut (multi-byte code
// pages may need more than two bytes per character).
std::string ToAnsi(const wchar_t* text);
std::wstring FromAnsi(const char* text);

}  // namespace qm
