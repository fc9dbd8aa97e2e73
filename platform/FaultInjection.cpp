#include "platform/FaultInjection.h"

#ifdef QM_FAULT_INJECTION
namespace qm::fault {

FilePlan& Plan() {
    static FilePlan plan;
    return plan;
}

void Reset() {
    auto& p = Plan();
    p.failOpen = nullptr;
    p.failSeeks = 0;
    p.failReads = 0;
    p.readLimit = 0;
}

}  // namespace qm::fault
#endif
