// Tells the mount's reads that go on from where an earlier one ended (a
// player or a copy reading the file through, the kernel's read-ahead into
// the mount) from reads here and there, from any number of threads at once.
#pragma once

#include <atomic>
#include <cstdint>

namespace qm::tool {

class SequentialReads {
public:
    // Notes a read of length bytes at offset as it starts: true when it
    // begins where one of the last few reads ended (or at the start of the
    // file, where a reader in sequence begins). The kernel sends the next
    // range of a sequence while the one before is still being served, so a
    // read is remembered as it starts, not as it ends.
    bool Continues(int64_t offset, int64_t length);

private:
    // The read-ahead keeps about this many requests in flight, which the
    // mount's threads may take in any order.
    static constexpr unsigned kRemembered = 16;
    // Where each of the last reads ends; 0, the start of the file, before any.
    std::atomic<int64_t> ends[kRemembered] = {};
    std::atomic<unsigned> next{0};
};

}  // namespace qm::tool
