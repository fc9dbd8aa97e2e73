/*
 * Each thread keeps the ranked locks it holds in its own fixed array, so the check needs no lock
 * itself. Entering compares the new rank with the held ones before it records the lock, and Left
 * takes the record out again. The handler is shared between threads, hence atomic.
 */
#include "platform/LockOrder.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace qm {

namespace {

void StopAtViolation(const LockRank& held, const LockRank& taken) {
    std::fprintf(stderr, "lock order violated: %s (rank %d) taken while holding %s (rank %d)\n", taken.name,
                 taken.order, held.name, held.order);
    std::fflush(stderr);
    std::abort();
}

std::atomic<LockOrderViolationHandler> violationHandler{&StopAtViolation};

// The ranked locks this thread holds, in the order it took them. Deeper
// nesting than this is not checked.
struct HeldLock {
    const void* lock;
    const LockRank* rank;
    int depth;
};
constexpr std::size_t kMaxHeld = 16;
thread_local HeldLock held[kMaxHeld];
thread_local std::size_t heldCount = 0;

}  // namespace

LockOrderViolationHandler SetLockOrderViolationHandler(LockOrderViolationHandler handler) {
    // Null puts the default back, so there is a handler to call at all times.
    return violationHandler.exchange(handler ? handler : &StopAtViolation);
}

namespace lock_order {

void Entering(const void* lock, const LockRank& rank) {
    if (rank.order == 0) return;
    const HeldLock* outranking = nullptr;
    for (std::size_t i = 0; i < heldCount; ++i) {
        if (held[i].lock == lock) {
            ++held[i].depth;  // the same lock again: re-entrant
            return;
        }
        // An equal rank violates too. The scan goes on after a violation, because the same lock
        // may stand further along.
        if (held[i].rank->order >= rank.order && !outranking) outranking = &held[i];
    }
    if (outranking) violationHandler.load()(*outranking->rank, rank);
    // Also reached when the handler returns. A seventeenth lock is checked but not recorded.
    if (heldCount < kMaxHeld) held[heldCount++] = {lock, &rank, 1};
}

void Left(const void* lock) {
    for (std::size_t i = heldCount; i-- > 0;) {
        if (held[i].lock != lock) continue;
        if (--held[i].depth > 0) return;
        // Locks may be left in any order: leaving A of A, B, C keeps B, C.
        for (std::size_t j = i + 1; j < heldCount; ++j) held[j - 1] = held[j];
        --heldCount;
        return;
    }
}

}  // namespace lock_order

}  // namespace qm
