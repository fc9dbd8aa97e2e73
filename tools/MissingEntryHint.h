// A missing entry whose file is there under another spelling: a list written
// on Windows names "D:\Capture\take1.avi" or "TAKE1.AVI", and on a system
// that tells letter case apart the file beside the list is "take1.avi".
#pragma once

#include <string>

#include "joiners/LoadReport.h"

namespace qm::tool {

// For a missing entry of report, where a file of its base name (in any
// letter case) stands in the list's folder: "; 'take1.avi' stands beside
// the list ..." saying how to name it. "" otherwise, and always on Windows,
// whose names are neither case-sensitive nor written with other separators.
std::string MissingEntryHint(const LoadReport& report, const SegmentEntryReport& entry);

}  // namespace qm::tool
