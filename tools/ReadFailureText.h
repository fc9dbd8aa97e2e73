// A read's failure in the words the tool uses wherever it tells one.
#pragma once

#include <string>

#include "joiners/ReadFailure.h"

namespace qm::tool {

// "segment 3 'c.mpg' at byte 1000: I/O error (code 5)": the segment counted
// from 1 among those joined, its list entry, where in its file and why.
std::string ReadFailureText(const std::string& path, const ReadFailure& failure);

}  // namespace qm::tool
