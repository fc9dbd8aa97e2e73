/*
 * Raises the soft limit on open files as far as an unprivileged process may, and words the limit
 * in force for messages.
 */
#include "tools/DescriptorLimit.h"

#include <sys/resource.h>

namespace qm::tool {

void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // The result of setrlimit is not looked at: if it fails, the old limit stays, and
        // DescriptorLimitText, which asks afresh, reports that one.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::string DescriptorLimitText() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::string();
    return "the limit is " + std::to_string(static_cast<unsigned long long>(limit.rlim_cur));
}

}  // namespace qm::tool
