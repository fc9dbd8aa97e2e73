// The exit status of every command, one table: the help, the manual page
// and the README show it as it stands here.
#pragma once

#include <string>
#include <vector>

namespace qm::tool {

enum ExitCode : int {
    kExitDone = 0,
    kExitFailed = 1,      // the list or a file cannot be used, or the output cannot be written
    kExitUsage = 2,       // the command line does not fit the command
    kExitIncomplete = 3,  // --strict: something the list names would be left out
    kExitMountPoint = 4,  // mount: the mountpoint cannot be used
    kExitNoFuse = 5,      // mount: FUSE is unavailable
};

// An interrupted cat ends with 128 + the signal's number, as a shell reports it.
constexpr int kExitSignalBase = 128;

struct ExitCodeRow {
    int code;
    const char* meaning;
};

// Every code above, and the signals' range last (its code is the base).
const std::vector<ExitCodeRow>& ExitCodeTable();

}  // namespace qm::tool
