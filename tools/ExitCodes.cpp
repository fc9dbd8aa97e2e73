/*
 * Pairs the exit codes with the meanings shown to users, in one static table handed out by
 * reference.
 */
#include "tools/ExitCodes.h"

#include <string>

namespace qm::tool {

// Rows go by rising code, with the signals' range last. Its 128 is a base, not a status of its
// own: SIGINT (2) ends cat with 130.
const std::vector<ExitCodeRow>& ExitCodeTable() {
    static const std::vector<ExitCodeRow> rows = {
        {kExitDone, "done (mount: once unmounted)"},
        {kExitFailed, "the list or a file cannot be used, or the output cannot be written"},
        {kExitUsage, "usage error: the command line does not fit the command"},
        {kExitIncomplete, "--strict: a segment or part of one is left out, or the list is cut"},
        {kExitMountPoint, "mount: the mountpoint is missing, not a folder, or already a mount"},
        {kExitNoFuse, "mount: FUSE is unavailable (no /dev/fuse, no permission, not built in)"},
        {kExitSignalBase, "cat: ended by signal N; the output is left as it was"},
    };
    return rows;
}

}  // namespace qm::tool
