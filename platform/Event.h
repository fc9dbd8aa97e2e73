// An event that threads signal and wait for, manual or automatic reset.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/PlatformTypes.h"

#ifdef _WIN32
#include "platform/KernelHandle.h"
#else
#include <condition_variable>
#include <mutex>
#include <vector>
#endif

namespace qm {

// A timeout that never expires (the platform's INFINITE).
constexpr DWORD kWaitForever = 0xFFFFFFFFu;

class Event {
public:
    // Created non-signalled. When creation fails the event stays unusable:
    // Signal and ClearSignal do nothing and every wait fails at once.
    explicit Event(BOOL manualReset);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    bool IsCreated() const;
    void Signal();
    void ClearSignal();
    // TRUE only when the event was signalled within the timeout.
    BOOL Wait(DWORD timeoutMs);

private:
    friend int WaitForEither(Event& first, Event& second);
#ifdef _WIN32
    KernelHandle handle;
    // Of a manual-reset event, the state its handle was last set to, changed
    // together with it under stateLock: signalling a signalled event,
    // clearing a clear one and waiting for a signalled one then make no
    // system call (under Wine each is a round trip to the server).
    bool manual = false;
    std::atomic<bool> signalledState{false};
    CRITICAL_SECTION stateLock;
#else
    struct Waiter;
    bool TryConsume();  // with mutex held
    bool SpinUntilSignalled(DWORD timeoutMs);
    bool created = false;
    bool manual = false;
    bool signalled = false;
    std::atomic<bool> signalledHint{false};  // signalled, for looking without the mutex
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Waiter*> waiters;  // WaitForEither calls watching this event
#endif
};

// Waits without time limit until either event is signalled: 0 for the first,
// 1 for the second, -1 when the wait fails. When both are signalled the first
// wins; an automatic-reset event is reset only by the wait that returns it.
int WaitForEither(Event& first, Event& second);

}  // namespace qm
