// Fault injection for the joiners' allocations. Only test builds
// (QM_FAULT_INJECTION) carry the hooks; in the product they fold away.
#pragma once

#ifdef QM_FAULT_INJECTION
#include <atomic>
#endif

namespace qm::fault {

#ifdef QM_FAULT_INJECTION

struct JoinerPlan {
    std::atomic<int> passBuffers{0};    // the next N buffer allocations succeed first
    std::atomic<int> failBuffers{0};    // then the next N fail
    std::atomic<int> failSegments{0};   // the next N segment file objects fail
};

JoinerPlan& Joiners();
void ResetJoiners();

bool FailBufferAllocation();
bool FailSegmentAllocation();

#else

inline bool FailBufferAllocation() { return false; }
inline bool FailSegmentAllocation() { return false; }

#endif

}  // namespace qm::fault
