// Taking a lock that another thread holds for a moment: a short spin first.
#pragma once

namespace qm {

// Tells the processor that this is a spin: it lets a sibling thread run.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// These locks guard a few list and flag changes, held for well under a
// microsecond. Sleeping on one that is taken costs the waiter a wake-up and
// the holder a system call to wake it on release, both many times longer
// than the wait (a queued read paid them on most hand-offs between the
// engine's worker and its caller): so try for a few microseconds first.
template <class Mutex>
void SpinThenLock(Mutex& mutex) {
    constexpr int kTries = 256;
    for (int i = 0; i < kTries; ++i) {
        if (mutex.try_lock()) return;
        CpuRelax();
    }
    mutex.lock();
}

}  // namespace qm
