// The ordered paths of one recording's segment files, narrow strings in the
// process code page, in joining order. Passed by value: every receiver owns
// its copy.
#pragma once

#include <string>
#include <vector>

namespace qm {

using SegmentList = std::vector<std::string>;

}  // namespace qm
