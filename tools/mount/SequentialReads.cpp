#include "tools/mount/SequentialReads.h"

namespace qm::tool {

bool SequentialReads::Continues(int64_t offset, int64_t length) {
    // A hint only: threads that race here at worst miss a sequence for one read.
    bool continues = false;
    for (const std::atomic<int64_t>& end : ends)
        if (end.load(std::memory_order_relaxed) == offset) {
            continues = true;
            break;
        }
    ends[next.fetch_add(1, std::memory_order_relaxed) % kRemembered].store(offset + length, std::memory_order_relaxed);
    return continues;
}

}  // namespace qm::tool
