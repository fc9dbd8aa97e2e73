// `quillmark mount`: the virtual file of a recording as a read-only file in a
// mounted folder, for any program to open.
#pragma once

#include <cstdio>

#include "tools/ToolOptions.h"

namespace qm::tool {

// Mounts options.operands[0] (a list or file) at options.operands[1]; each
// skipped segment is warned of, and under --strict refused. An exit code of
// MountExit (tools/mount/MountPoint.h).
int RunMount(const ToolOptions& options, std::FILE* out, std::FILE* err);

}  // namespace qm::tool
