#include "joiners/JoinerFaults.h"

#ifdef QM_FAULT_INJECTION
namespace qm::fault {

namespace {
bool TakeOne(std::atomic<int>& counter) {
    int n = counter.load();
    while (n > 0) {
        if (counter.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}
}  // namespace

JoinerPlan& Joiners() {
    static JoinerPlan plan;
    return plan;
}

void ResetJoiners() {
    auto& p = Joiners();
    p.passBuffers = 0;
    p.failBuffers = 0;
    p.failSegments = 0;
}

bool FailBufferAllocation() {
    auto& p = Joiners();
    if (TakeOne(p.passBuffers)) return false;
    return TakeOne(p.failBuffers);
}

bool FailSegmentAllocation() { return TakeOne(Joiners().failSegments); }

}  // namespace qm::fault
#endif
