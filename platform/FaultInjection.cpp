/*
 * Makes a single file fault plan on first use and disarms its triggers, leaving the fault tallies
 * readable.
 */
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
    p.passSeeks = 0;
    p.failSeeks = 0;
    p.passReads = 0;
    p.failReads = 0;
    p.readLimit = 0;
    p.failSizes = 0;
}

}  // namespace qm::fault
#endif
