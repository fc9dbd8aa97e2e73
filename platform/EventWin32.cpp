/*
 * Wraps a Win32 event and, for a manual-reset one, mirrors its state in an atomic flag so that a
 * wait on a signalled event skips the kernel. Signal and ClearSignal change the event and the flag
 * together under stateLock, while waiters read the flag without it. Automatic events go to the
 * kernel for everything. An event without a handle ignores signals and fails its waits.
 */
#include "platform/Event.h"

#include "platform/ResourceFaults.h"

namespace qm {

Event::Event(BOOL manualReset) : manual(manualReset != FALSE) {
    // Comes before the early return, because the destructor deletes the lock even when no handle
    // was made.
    InitializeCriticalSection(&stateLock);
    if (fault::FailEventCreation()) return;
    handle.Reset(CreateEventA(nullptr, manualReset, FALSE, nullptr));
}

Event::~Event() { DeleteCriticalSection(&stateLock); }

bool Event::IsCreated() const { return static_cast<bool>(handle); }

void Event::Signal() {
    if (!handle) return;
    // A wait consumes an automatic event's signal inside the kernel, where no flag could follow
    // it.
    if (!manual) {
        SetEvent(handle.Get());
        return;
    }
    EnterCriticalSection(&stateLock);
    if (!signalledState.load(std::memory_order_relaxed)) {
        SetEvent(handle.Get());
        signalledState.store(true, std::memory_order_release);
    }
    LeaveCriticalSection(&stateLock);
}

void Event::ClearSignal() {
    if (!handle) return;
    if (!manual) {
        ResetEvent(handle.Get());
        return;
    }
    EnterCriticalSection(&stateLock);
    if (signalledState.load(std::memory_order_relaxed)) {
        ResetEvent(handle.Get());
        signalledState.store(false, std::memory_order_release);
    }
    LeaveCriticalSection(&stateLock);
}

BOOL Event::Wait(DWORD timeoutMs) {
    if (!handle) return FALSE;
    if (manual && signalledState.load(std::memory_order_acquire)) return TRUE;
    return WaitForSingleObject(handle.Get(), timeoutMs) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

int WaitForEither(Event& first, Event& second) {
    if (!first.handle || !second.handle) return -1;
    // A manual-reset event's kept state answers without a system call; an
    // automatic one must be taken by the wait itself.
    if (first.manual) {
        if (first.signalledState.load(std::memory_order_acquire)) return 0;
        // Not asked when first is automatic: first may be signalled too, and then it must win.
        if (second.manual && second.signalledState.load(std::memory_order_acquire)) return 1;
    }
    // Wait-for-any reports the lowest signalled index, so the first wins.
    HANDLE handles[2] = {first.handle.Get(), second.handle.Get()};
    DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) return 0;
    if (woke == WAIT_OBJECT_0 + 1) return 1;
    return -1;
}

}  // namespace qm
