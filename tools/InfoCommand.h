// `quillmark info`: the segments of a recording and the virtual file's length.
#pragma once

#include <cstdio>
#include <string>

namespace qm::tool {

// Prints one "key: value" line per fact to out, errors to err; the exit code.
int RunInfo(const std::string& name, std::FILE* out, std::FILE* err);

}  // namespace qm::tool
