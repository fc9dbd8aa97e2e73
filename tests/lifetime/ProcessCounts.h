// What a process holds that a leak would grow: open handles and committed
// private memory. GetProcessHandleCount is asked first; where the runtime
// answers 0 (Wine), the handle table is probed instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

struct ProcessCounts {
    long handles = 0;
    int64_t committedBytes = 0;
    // The open handle values, so that new ones can be named.
    std::vector<uintptr_t> handleValues;

    static ProcessCounts Now();
    // "handles +N, committed +M KiB" relative to an earlier snapshot, with
    // the kinds of the handles opened since, e.g. " (new: Event, Thread)".
    std::string Since(const ProcessCounts& earlier) const;
};

}  // namespace qm::test
