// `quillmark mount`: the virtual file of a recording as a read-only file in a
// mounted folder, for any program to open.
#pragma once

#include <cstdio>

#include "tools/ToolOptions.h"

namespace qm::tool {

// Mounts options.operands but the last (a list, or media files joined in
// the order given) at the last; each
// skipped segment is warned of, and under --strict refused. An exit code of
// MountExit (tools/mount/MountPoint.h).
int RunMount(const ToolOptions& options, std::FILE* out, std::FILE* err);

}  // namespace qm::tool
