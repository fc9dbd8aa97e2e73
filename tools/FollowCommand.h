// `quillmark cat --follow`: writes a recording's joined bytes as they are
// recorded, across segment changes, until the recording ends.
#pragma once

#include <cstdio>
#include <string>

#include "tools/ToolOptions.h"

namespace qm::tool {

// The exit status of --follow asked of a recording that cannot be followed.
constexpr int kCannotFollowExit = 2;

// Writes the recording to options.output as it grows and returns once it
// has ended: idle for options.idleSeconds, or (on POSIX) SIGUSR1 received,
// which takes what is there and ends. The exit code, as for cat; 2 for a
// recording whose kind cannot be followed (AVI), with why.
int RunCatFollow(const std::string& name, const ToolOptions& options, std::FILE* err);

}  // namespace qm::tool
