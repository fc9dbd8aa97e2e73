// The order in which ranked locks are taken. A thread that holds a ranked
// lock takes another only of a higher rank (or the same lock again); the
// ranks themselves are given where the locks are (core/LockOrder.h). The
// build the tests link (QM_LOCK_ORDER_CHECK) checks every Enter against the
// locks the thread holds and stops at the first one taken out of order,
// before it can deadlock; the products' build checks nothing.
#pragma once

namespace qm {

struct LockRank {
    int order;  // 0: not ranked, never checked
    const char* name;
};

inline constexpr LockRank kUnrankedLock{0, "an unranked lock"};

// Called for a lock taken out of order, with the held lock that outranks it
// and the one being taken; the default tells both on standard error and
// aborts. Returns the handler it replaces.
using LockOrderViolationHandler = void (*)(const LockRank& held, const LockRank& taken);
LockOrderViolationHandler SetLockOrderViolationHandler(LockOrderViolationHandler handler);

namespace lock_order {
// Before a lock is entered and after it is left, by CriticalSection.
void Entering(const void* lock, const LockRank& rank);
void Left(const void* lock);
}  // namespace lock_order

}  // namespace qm
