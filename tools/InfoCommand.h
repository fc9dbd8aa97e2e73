// `quillmark info`: the segments of a recording and the virtual file's length.
#pragma once

#include <cstdio>
#include <string>

namespace qm::tool {

struct InfoOptions {
    bool json = false;    // one JSON object instead of "key: value" lines
    bool strict = false;  // a skipped segment or a cut list is an error (exit status 3)
};

// Prints one "key: value" line per fact to out (or the JSON object), a
// warning per skipped segment and errors to err; the exit code.
int RunInfo(const std::string& name, std::FILE* out, std::FILE* err, const InfoOptions& options = {});

}  // namespace qm::tool
