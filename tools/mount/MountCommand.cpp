#include "tools/mount/MountCommand.h"

#include <string>
#include <vector>

#include "platform/InFlight.h"
#include "tools/ExitCodes.h"
#include "tools/FollowCommand.h"
#include "tools/mount/FuseFilesystem.h"
#include "tools/mount/MountPoint.h"
#include "tools/mount/MountedRecording.h"
#include "tools/mount/SegmentWatch.h"

namespace qm::tool {

int RunMount(const ToolOptions& options, std::FILE* out, std::FILE* err) {
    // The files (or the one list), then the mountpoint.
    const std::vector<std::string> names(options.operands.begin(), options.operands.end() - 1);
    const std::string& mountPoint = options.operands.back();

    for (const MountCheck& check : {CheckMountPoint(mountPoint), CheckFuseDevice(mountPoint)}) {
        if (check.exit != kMountDone) {
            std::fprintf(err, "quillmark: %s\n", check.message.c_str());
            return check.exit;
        }
    }
    MountedRecording recording;
    std::string why;
    if (options.follow) {
        // Loaded once, as cat --follow loads it: the followed recording takes
        // the load's open segments over, serves their bytes and watches them,
        // and the mount only names its file after it.
        FollowedRecording follow(names.front(), options.idleSeconds * 1000);
        Recording load;
        switch (LoadToFollow(names.front(), options, "not mounted", err, load, follow)) {
        case FollowStart::Ready:
            break;
        case FollowStart::CannotFollow:
            return kExitUsage;
        case FollowStart::CannotLoad:
            return kMountBadList;
        case FollowStart::Incomplete:
            return kExitIncomplete;
        }
        if (TakeOverLoad(names.front(), err, load, follow) != FollowStart::Ready) return kMountBadList;
        if (!recording.NameAfter(names, load.source.Subtype(), &why)) {
            std::fprintf(err, "quillmark: %s\n", why.c_str());
            return kMountBadList;
        }
        SegmentWatch unwatched;
        EndOnSignal endRequest(follow);
        return ServeRecording(recording, unwatched, mountPoint, options.daemon, out, err, &follow,
                              options.Warnings(err));
    }
    if (!recording.Load(names, options.filesInFlight, &why)) {
        std::fprintf(err, "quillmark: %s\n", why.c_str());
        return kMountBadList;
    }
    // The same words as cat and info: a mount that lacks a segment says so.
    if (WarnSkipped(recording.Loaded(), options.Warnings(err)) > 0 && options.strict) {
        std::fprintf(
            err, "quillmark: --strict: segments or parts of them were left out, or the list was cut; not mounted\n");
        return kExitIncomplete;
    }
    // The last bytes of each segment as loaded, before anything may change
    // them, several segments at once as the load opened them; the watches
    // are added while the mount serves.
    const int inFlight = recording.Loaded().filesInFlightUsed;
    RunInFlight(recording.SegmentCount(), inFlight, [&](size_t i) { recording.TakePrint(i); });
    SegmentWatch watch;
    if (!watch.Open(recording, inFlight, &why))
        std::fprintf(err, "quillmark: %s; a segment that goes away is noticed only when it reads short\n", why.c_str());
    return ServeRecording(recording, watch, mountPoint, options.daemon, out, err);
}

}  // namespace qm::tool
