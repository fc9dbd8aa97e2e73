// What must hold before a recording can be mounted: a mountpoint that is an
// existing folder with nothing mounted on it, and a FUSE device to mount with.
#pragma once

#include <string>

#include "tools/ExitCodes.h"

namespace qm::tool {

// The exit codes of `quillmark mount`, those of every command.
enum MountExit : int {
    kMountDone = kExitDone,       // served until unmounted
    kMountBadList = kExitFailed,  // the list cannot be used (as for `info`), or serving failed
    kMountUsage = kExitUsage,
    kMountBadMountPoint = kExitMountPoint,
    kMountNoFuse = kExitNoFuse,  // no FUSE device, no permission, or the mount refused
};

struct MountCheck {
    int exit = kMountDone;
    std::string message;  // why, when exit is not kMountDone
};

// Whether something is mounted exactly at this folder, by the mount table of
// /proc/self/mountinfo; the file system's type and source go to *what.
bool IsMountedAt(const std::string& folder, std::string* what);

MountCheck CheckMountPoint(const std::string& path);
// FUSE is there (/dev/fuse), and this user may mount with it.
MountCheck CheckFuseDevice(const std::string& mountPoint);

}  // namespace qm::tool
