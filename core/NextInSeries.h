// The name that follows a file of a numbered series ("clip.001.ts" ->
// "clip.002.ts", "00099.MTS" -> "00100.MTS", "take9.ts" -> "take10.ts"):
// the last run of digits before the extension (or in the whole file name
// when the part before the extension has none) one more, as wide as before
// at least. Empty when the file name holds no digit.
#pragma once

#include <string>

namespace qm {

std::string NextInSeries(const std::string& path);

}  // namespace qm
