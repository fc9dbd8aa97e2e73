#include "tools/mount/MountCommand.h"

#include <string>

#include "tools/mount/FuseFilesystem.h"
#include "tools/mount/MountPoint.h"
#include "tools/mount/MountedRecording.h"
#include "tools/mount/SegmentWatch.h"

namespace qm::tool {

namespace {

int MountUsage(std::FILE* err) {
    std::fprintf(err, "usage: quillmark mount [-d|--daemon] LIST_OR_FILE MOUNTPOINT\n");
    return kMountUsage;
}

}  // namespace

int RunMount(int argc, char** argv, std::FILE* out, std::FILE* err) {
    bool daemon = false;
    std::string names[2];
    int named = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-d" || arg == "--daemon") {
            daemon = true;
        } else if (named < 2 && (arg.empty() || arg[0] != '-' || arg == "-")) {
            names[named++] = arg;
        } else {
            std::fprintf(err, "quillmark: unexpected argument '%s'\n", arg.c_str());
            return MountUsage(err);
        }
    }
    if (named != 2) return MountUsage(err);
    const std::string& name = names[0];
    const std::string& mountPoint = names[1];

    for (const MountCheck& check : {CheckMountPoint(mountPoint), CheckFuseDevice(mountPoint)}) {
        if (check.exit != kMountDone) {
            std::fprintf(err, "quillmark: %s\n", check.message.c_str());
            return check.exit;
        }
    }
    MountedRecording recording;
    std::string why;
    if (!recording.Load(name, &why)) {
        std::fprintf(err, "quillmark: %s\n", why.c_str());
        return kMountBadList;
    }
    SegmentWatch watch;
    if (!watch.Open(recording, &why))
        std::fprintf(err, "quillmark: %s; a segment that goes away is noticed only when it reads short\n",
                     why.c_str());
    return ServeRecording(recording, watch, mountPoint, daemon, out, err);
}

}  // namespace qm::tool
