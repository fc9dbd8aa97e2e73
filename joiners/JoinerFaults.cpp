/*
 * Holds the plan by which test builds make the joiners' allocations fail at a chosen point, and
 * the calls that use up its counts.
 */
#include "joiners/JoinerFaults.h"

#include "platform/FaultCountdown.h"

#ifdef QM_FAULT_INJECTION
namespace qm::fault {

JoinerPlan& Joiners() {
    static JoinerPlan plan;
    return plan;
}

void ResetJoiners() {
    auto& p = Joiners();
    p.passBuffers = 0;
    p.failBuffers = 0;
    p.failSegments = 0;
    p.secondPass = nullptr;
}

bool FailBufferAllocation() {
    auto& p = Joiners();
    // The fail count stays untouched until the pass count is used up: with 2 and 1, the third call
    // fails.
    if (TakeOne(p.passBuffers)) return false;
    return TakeOne(p.failBuffers);
}

bool FailSegmentAllocation() { return TakeOne(Joiners().failSegments); }

bool LoseBeforeSecondPass(const std::string& path) {
    auto& p = Joiners();
    return p.secondPass && p.secondPass(path);
}

}  // namespace qm::fault
#endif
