// The countdown every fault plan is made of: a test arms N, the hooks take
// them one at a time, from whichever thread gets there first.
#pragma once

#ifdef QM_FAULT_INJECTION
#include <atomic>

namespace qm::fault {

// Takes one from the countdown when it is above zero; true when it did.
inline bool TakeOne(std::atomic<int>& counter) {
    int n = counter.load();
    while (n > 0) {
        if (counter.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

}  // namespace qm::fault
#endif
