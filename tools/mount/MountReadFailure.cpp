/*
 * Turns a segment's failed read into an errno and remembers which segments were told.
 */
#include "tools/mount/MountReadFailure.h"

#include <cerrno>

namespace qm::tool {

int ReadFailureErrno(const ReadFailure& failure) {
    // A code of 0 must not pass through: negated, it would read as end of file.
    if (!failure.Failed() || failure.error.code == 0) return EIO;
    switch (failure.error.cause) {
    case FileCause::Shortened:
    case FileCause::Deleted:
    case FileCause::Rewritten:
        return EIO;
    default:
        return static_cast<int>(failure.error.code);
    }
}

bool FailuresTold::First(int segment) {
    std::lock_guard<std::mutex> held(lock);
    return told.insert(segment).second;
}

}  // namespace qm::tool
