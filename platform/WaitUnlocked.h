// The wait of a thread that holds a lock for a change another thread makes
// under the same lock: the event is cleared with the lock held, so a change
// made after the caller looked sets it again, and waited for with the lock
// left. The lock is held again on return.
#pragma once

#include "platform/CriticalSection.h"
#include "platform/Event.h"

namespace qm {

inline void WaitUnlocked(CriticalSection& lock, Event& changed) {
    changed.ClearSignal();
    lock.Leave();
    changed.Wait(kWaitForever);
    lock.Enter();
}

}  // namespace qm
