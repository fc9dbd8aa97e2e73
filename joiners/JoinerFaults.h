// Fault injection for the joiners' allocations. Only test builds
// (QM_FAULT_INJECTION) carry the hooks; in the product they fold away.
#pragma once

#include <string>

#ifdef QM_FAULT_INJECTION
#include <atomic>
#include <functional>

#include "platform/FaultCountdown.h"
#endif

namespace qm::fault {

#ifdef QM_FAULT_INJECTION

struct JoinerPlan {
    std::atomic<int> passBuffers{0};   // the next N buffer allocations succeed first
    std::atomic<int> failBuffers{0};   // then the next N fail
    std::atomic<int> failSegments{0};  // the next N segment file objects fail
    // Called as pass 2 of an AVI Build takes up a file pass 1 kept open, with
    // its list entry: a test changes the file there; true: it is gone.
    std::function<bool(const std::string&)> secondPass;
};

inline JoinerPlan& Joiners() { return OnlyPlan<JoinerPlan>(); }
inline void ResetJoiners() {
    auto& p = Joiners();
    Disarm(p.passBuffers, p.failBuffers, p.failSegments);
    p.secondPass = nullptr;
}

inline bool FailBufferAllocation() {
    auto& p = Joiners();
    return PassThenFail(p.passBuffers, p.failBuffers);
}
inline bool FailSegmentAllocation() { return TakeOne(Joiners().failSegments); }
inline bool LoseBeforeSecondPass(const std::string& path) {
    auto& p = Joiners();
    return p.secondPass && p.secondPass(path);
}

#else

inline bool FailBufferAllocation() { return false; }
inline bool FailSegmentAllocation() { return false; }
inline bool LoseBeforeSecondPass(const std::string&) { return false; }

#endif

}  // namespace qm::fault
