// What must hold before a recording can be mounted: a mountpoint that is an
// existing folder with nothing mounted on it, and a FUSE device to mount with.
#pragma once

#include <string>

namespace qm::tool {

// The exit codes of `quillmark mount`.
enum MountExit : int {
    kMountDone = 0,     // served until unmounted
    kMountBadList = 1,  // the list cannot be used (as for `info`), or serving failed
    kMountUsage = 2,
    kMountBadMountPoint = 3,
    kMountNoFuse = 4,  // no FUSE device, no permission, or the mount refused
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
