// Fault injection for the threading primitives and small allocations. Only
// test builds (QM_FAULT_INJECTION) carry the hooks; in the product every
// check folds away to nothing.
#pragma once

#ifdef QM_FAULT_INJECTION
#include <atomic>

#include "platform/FaultCountdown.h"
#endif

namespace qm::fault {

#ifdef QM_FAULT_INJECTION

// What should fail next. Tests set it and Reset it.
struct ResourcePlan {
    std::atomic<int> failNodeAllocations{0};  // the next N list nodes fail
    std::atomic<int> passEventCreations{0};   // events created before those failures
    std::atomic<int> failEventCreations{0};   // the next N events are not created
    std::atomic<int> failThreadStarts{0};     // the next N thread starts fail
    std::atomic<int> failRequestRecords{0};   // the next N request records fail
    std::atomic<long> nodeAllocations{0};     // list nodes allocated so far
    std::atomic<long> nodeFrees{0};           // list nodes freed so far
};

inline ResourcePlan& Resources() { return OnlyPlan<ResourcePlan>(); }
inline void ResetResources() {
    auto& p = Resources();
    Disarm(p.failNodeAllocations, p.passEventCreations, p.failEventCreations, p.failThreadStarts, p.failRequestRecords);
}

inline bool FailNodeAllocation() { return TakeOne(Resources().failNodeAllocations); }
// The events to pass are counted only while failures are armed.
inline bool FailEventCreation() {
    auto& p = Resources();
    return p.failEventCreations.load() > 0 && PassThenFail(p.passEventCreations, p.failEventCreations);
}
inline bool FailThreadStart() { return TakeOne(Resources().failThreadStarts); }
inline bool FailRequestRecord() { return TakeOne(Resources().failRequestRecords); }
inline void CountNodeAllocation() { ++Resources().nodeAllocations; }
inline void CountNodeFree() { ++Resources().nodeFrees; }

#else

inline bool FailNodeAllocation() { return false; }
inline bool FailEventCreation() { return false; }
inline bool FailThreadStart() { return false; }
inline bool FailRequestRecord() { return false; }
inline void CountNodeAllocation() {}
inline void CountNodeFree() {}

#endif

}  // namespace qm::fault
