// Fault injection for the joiners' allocations. Only test builds
// (QM_FAULT_INJECTION) carry the hooks; in the product they fold away.
#pragma once

#include <string>

#ifdef QM_FAULT_INJECTION
#include <atomic>
#include <functional>
#endif

namespace qm::fault {

#ifdef QM_FAULT_INJECTION

struct JoinerPlan {
    std::atomic<int> passBuffers{0};    // the next N buffer allocations succeed first
    std::atomic<int> failBuffers{0};    // then the next N fail
    std::atomic<int> failSegments{0};   // the next N segment file objects fail
    // Called as pass 2 of an AVI Build takes up a file pass 1 kept open, with
    // its list entry: a test changes the file there; true: it is gone.
    std::function<bool(const std::string&)> secondPass;
};

JoinerPlan& Joiners();
void ResetJoiners();

bool FailBufferAllocation();
bool FailSegmentAllocation();
bool LoseBeforeSecondPass(const std::string& path);

#else

inline bool FailBufferAllocation() { return false; }
inline bool FailSegmentAllocation() { return false; }
inline bool LoseBeforeSecondPass(const std::string&) { return false; }

#endif

}  // namespace qm::fault
