// A read's failure in the words every teller uses: the tool's messages,
// the mount's, the debugger's log and the filter's info interface.
#pragma once

#include <string>

#include "joiners/ReadFailure.h"

namespace qm {

// "segment 3 'c.mpg' at byte 1000: I/O error (code 5)": the segment counted
// from 1 among those joined, its list entry, where in its file and why.
std::string ReadFailureText(const std::string& path, const ReadFailure& failure);

}  // namespace qm
