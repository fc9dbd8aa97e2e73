// Orders file names as people count: "take2" before "take10".
#pragma once

#include <string>

namespace qm::tool {

// Runs of digits compare by their value, everything else byte by byte
// (letters without regard to case); equal values with more leading zeros
// come after, so that no two different names compare equal.
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace qm::tool
