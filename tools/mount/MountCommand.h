// `quillmark mount`: the virtual file of a recording as a read-only file in a
// mounted folder, for any program to open.
#pragma once

#include <cstdio>

namespace qm::tool {

// The arguments after "mount": [-d|--daemon] LIST_OR_FILE MOUNTPOINT. An
// exit code of MountExit (tools/mount/MountPoint.h).
int RunMount(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace qm::tool
