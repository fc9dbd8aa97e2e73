// A line for whoever watches the process's debug output: the module has no
// console of its own, so a fault it cannot return in full is told there.
#pragma once

#include <string>

namespace qm {

// Hands one line of UTF-8 text (no line end) to the debugger's log on
// Windows (bytes that are not UTF-8 go as they are); nothing elsewhere,
// where the tools print their own lines. Never fails.
void DebugLog(const std::string& utf8) noexcept;

}  // namespace qm
