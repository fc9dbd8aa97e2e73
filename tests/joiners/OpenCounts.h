// The threads and open files (descriptors; on Windows file and thread
// handles) of this process, for tests
// that something let go of everything it started and opened.
#pragma once

#include <string>

namespace qm::test {

struct OpenCounts {
    long threads = 0;
    long handles = 0;

    static OpenCounts Now();
    // True once the counts are no higher than earlier's. A thread that was
    // joined may stay listed by the system for a moment after: this looks
    // again for up to five seconds before it says false, with *grown saying
    // what is still higher.
    static bool BackTo(const OpenCounts& earlier, std::string* grown);
};

}  // namespace qm::test
