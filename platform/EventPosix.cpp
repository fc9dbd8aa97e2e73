#include "platform/Event.h"

#include <algorithm>
#include <chrono>

#include "platform/ResourceFaults.h"
#include "platform/SpinThenLock.h"

namespace qm {

namespace {
// The event's mutex, taken after a short spin: a signaller holds it only for
// a moment, and a waiter that saw the hint comes for it at once.
std::unique_lock<std::mutex> Hold(std::mutex& mutex) {
    SpinThenLock(mutex);
    return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
}
}  // namespace

// A WaitForEither in progress. Each event it watches pokes it when signalled;
// the waiter then looks at both events again.
struct Event::Waiter {
    std::mutex mutex;
    std::condition_variable poked;
    bool wasPoked = false;
};

Event::Event(BOOL manualReset) : manual(manualReset != FALSE) { created = !fault::FailEventCreation(); }

Event::~Event() = default;

bool Event::IsCreated() const { return created; }

void Event::Signal() {
    if (!created) return;
    std::unique_lock<std::mutex> hold = Hold(mutex);
    if (signalled) return;  // nobody can be waiting for a signalled event
    signalled = true;
    signalledHint.store(true, std::memory_order_release);
    if (manual)
        changed.notify_all();
    else
        changed.notify_one();
    // Lock order: an event's mutex, then a waiter's; nothing takes the reverse.
    for (Waiter* waiter : waiters) {
        std::lock_guard<std::mutex> poke(waiter->mutex);
        waiter->wasPoked = true;
        waiter->poked.notify_one();
    }
}

void Event::ClearSignal() {
    if (!created) return;
    std::unique_lock<std::mutex> hold = Hold(mutex);
    signalled = false;
    signalledHint.store(false, std::memory_order_relaxed);
}

bool Event::TryConsume() {
    if (!signalled) return false;
    if (!manual) {
        signalled = false;
        signalledHint.store(false, std::memory_order_relaxed);
    }
    return true;
}

bool Event::SpinUntilSignalled(DWORD timeoutMs) {
    // A signal that comes within a few tens of microseconds is cheaper to
    // watch for than to sleep through: the signaller then makes no wake-up call.
    if (timeoutMs == 0) return false;
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (int i = 1;; ++i) {
        if (signalledHint.load(std::memory_order_acquire)) return true;
        CpuRelax();
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
    }
}

BOOL Event::Wait(DWORD timeoutMs) {
    if (!created) return FALSE;
    if (SpinUntilSignalled(timeoutMs)) {
        std::unique_lock<std::mutex> hold = Hold(mutex);
        if (TryConsume()) return TRUE;
    }
    std::unique_lock<std::mutex> hold = Hold(mutex);
    if (timeoutMs == kWaitForever) {
        changed.wait(hold, [this] { return signalled; });
    } else if (!changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return signalled; })) {
        return FALSE;
    }
    // An automatic-reset event lets exactly one waiter through per Signal.
    TryConsume();
    return TRUE;
}

int WaitForEither(Event& first, Event& second) {
    // One event twice is refused, as the platform's wait for several refuses it.
    if (!first.created || !second.created || &first == &second) return -1;
    Event::Waiter waiter;
    Event* events[2] = {&first, &second};
    for (Event* event : events) {
        std::unique_lock<std::mutex> hold = Hold(event->mutex);
        event->waiters.push_back(&waiter);
    }
    int woke = -1;
    while (woke < 0) {
        {
            std::lock_guard<std::mutex> poke(waiter.mutex);
            waiter.wasPoked = false;
        }
        // Registered before looking, so a Signal after the look still pokes.
        for (int i = 0; i < 2 && woke < 0; ++i) {
            std::unique_lock<std::mutex> hold = Hold(events[i]->mutex);
            if (events[i]->TryConsume()) woke = i;
        }
        if (woke >= 0) break;
        std::unique_lock<std::mutex> poke(waiter.mutex);
        waiter.poked.wait(poke, [&waiter] { return waiter.wasPoked; });
    }
    for (Event* event : events) {
        std::unique_lock<std::mutex> hold = Hold(event->mutex);
        auto& list = event->waiters;
        list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
    }
    return woke;
}

}  // namespace qm
