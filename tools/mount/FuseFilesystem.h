// The mounted folder as the kernel's FUSE driver asks for it: a read-only
// root holding the recording's one file, served by a pool of threads until
// the folder is unmounted or the process is told to stop.
#pragma once

#include <cstdio>
#include <string>

#include "core/FollowedRecording.h"
#include "tools/mount/MountedRecording.h"
#include "tools/mount/SegmentWatch.h"

namespace qm::tool {

// Mounts the recording at mountPoint, writes the mounted file's path to out
// and serves it; with daemon, detaches once the mount is there. Returns an
// exit code of MountExit when the mount has gone: after SIGINT, SIGTERM or
// SIGHUP it unmounts the folder itself. Given a followed recording, the
// file's size, time and bytes are that recording's as it grows, and the
// kernel is told of each growth; entries it skips later are warned of to
// warnings (none when null).
int ServeRecording(MountedRecording& recording, SegmentWatch& watch, const std::string& mountPoint, bool daemon,
                   std::FILE* out, std::FILE* err, FollowedRecording* follow = nullptr, std::FILE* warnings = nullptr);

}  // namespace qm::tool
