// How the mounted file answers a read that a segment cut short, the same
// for a loaded recording and a followed one: the error the reader gets, and
// the first failure of each segment told once.
#pragma once

#include <mutex>
#include <set>

#include "joiners/ReadFailure.h"

namespace qm::tool {

// The errno of a read that failure cut short: the storage's own where its
// read failed, EIO where the segment changed (cut, rewritten, deleted) or no
// code is known. The whole read fails, also where bytes came before the
// failure: a short reply is the end of the file to the kernel, which would
// shrink the file's size to it, so that a reader took the cut for the end
// of the recording and a copy ended there as if complete.
int ReadFailureErrno(const ReadFailure& failure);

// The segments whose failed reads were told: each once per mount.
class FailuresTold {
public:
    // True the first time it is asked of segment, false after. Any thread.
    bool First(int segment);

private:
    std::mutex lock;
    std::set<int> told;
};

}  // namespace qm::tool
