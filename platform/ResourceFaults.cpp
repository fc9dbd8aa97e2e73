/*
 * Holds the process's single plan of pending failures and zeroes its failure counters, leaving the
 * node totals as they are.
 */
#include "platform/ResourceFaults.h"

#ifdef QM_FAULT_INJECTION
namespace qm::fault {

ResourcePlan& Resources() {
    static ResourcePlan plan;
    return plan;
}

void ResetResources() {
    auto& p = Resources();
    p.failNodeAllocations = 0;
    p.passEventCreations = 0;
    p.failEventCreations = 0;
    p.failThreadStarts = 0;
    p.failRequestRecords = 0;
}

}  // namespace qm::fault
#endif
