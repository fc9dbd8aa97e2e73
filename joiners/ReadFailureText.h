// A read's failure in the words every teller uses: the tool's messages,
// the mount's, the debugger's log and the filter's info interface.
#pragma once

#include <string>

#include "joiners/ReadFailure.h"

namespace qm {

// "segment 3 'c.mpg'": accepted segment `segment` (counted from 0 here, from
// 1 in the words, among those joined) by its list entry.
std::string SegmentWords(int segment, const std::string& path);
// "segment 3 'c.mpg' at byte 1000: I/O error (code 5)": the segment, where
// in its file and why.
std::string ReadFailureText(const std::string& path, const ReadFailure& failure);

}  // namespace qm
