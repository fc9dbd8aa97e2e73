// Orders file names as people count: "take2" before "take10".
#pragma once

#include <string>

namespace qm::tool {

// A name decoded for ordering: its code points, and each byte that is not
// part of valid UTF-8 as a value past every code point.
std::u32string NaturalKey(const std::string& name);

// Runs of digits compare by their value, everything else by code point
// (ASCII letters without regard to case); names equal but for case or
// leading zeros are ordered by code point, then fewer zeros first, so that
// no two different names compare equal.
bool NaturalLess(const std::u32string& a, const std::u32string& b);
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace qm::tool
