// `quillmark info`: the segments of a recording and the virtual file's length.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/ToolOptions.h"

namespace qm::tool {

// Prints one "key: value" line per fact to out (or the JSON object), a
// warning per skipped segment and errors to err; the exit code. names: one
// list or media file, or media files joined in the order given.
int RunInfo(const std::vector<std::string>& names, std::FILE* out, std::FILE* err, const ToolOptions& options = {});

}  // namespace qm::tool
