// What every fault plan is made of: countdowns a test arms with N, which the
// hooks take one at a time, from whichever thread gets there first; one plan
// of each kind in the process; and a reset that disarms them.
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

// The next `pass` calls go through untouched, then the next `fail` ones
// fail; true for a call that is to fail.
inline bool PassThenFail(std::atomic<int>& pass, std::atomic<int>& fail) {
    if (TakeOne(pass)) return false;
    return TakeOne(fail);
}

// Sets a plan's countdowns and limits back to zero; its tallies are not
// passed in, so that a test can read what it caused after a reset.
template <typename... Armed>
void Disarm(Armed&... armed) {
    (armed.store(0), ...);
}

// The one plan of its kind, made on first use, shared by every thread.
template <typename Plan>
Plan& OnlyPlan() {
    static Plan plan;
    return plan;
}

}  // namespace qm::fault
#endif
