/*
 * Calls work once for each index below count, on several threads including the caller's, which
 * draw indices from one shared counter.
 */
#include "tools/mount/InFlight.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace qm::tool {

void RunInFlight(size_t count, int threads, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
    };
    const size_t wanted = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), count);
    std::vector<std::thread> started;
    for (size_t t = 1; t < wanted; ++t) {
        try {
            started.emplace_back(run);
        } catch (const std::system_error&) {
            // Fewer threads cost only speed: the caller's own run() takes whatever indices are
            // left.
            break;
        }
    }
    run();
    for (std::thread& t : started) t.join();
}

}  // namespace qm::tool
