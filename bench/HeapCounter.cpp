/*
 * Counts heap bytes by replacing the global operator new and delete. The throwing and nothrow
 * forms of new go through Take and the forms of delete through Give, which keep two process-wide
 * atomics, so threads may allocate at once without a lock.
 */
#include "bench/HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace qm::bench::heap {
namespace {

// The module's counters; usable sizes, so that new and delete agree.
std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};

void* Take(size_t size) {
    // A request for 0 bytes takes 1, as operator new must return a non-null pointer on success.
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    const size_t now = live += malloc_usable_size(p);
    size_t high = peak.load();
    // A failed exchange reloads high, so the loop ends once this total is stored or another thread
    // has stored one as high.
    while (now > high && !peak.compare_exchange_weak(high, now)) {
    }
    return p;
}

void Give(void* p) {
    if (!p) return;
    // The size has to be read before free, while the block still exists.
    live -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

size_t Live() { return live.load(); }
size_t Peak() { return peak.load(); }
void ResetPeak() { peak.store(live.load()); }

}  // namespace qm::bench::heap

using qm::bench::heap::Give;
using qm::bench::heap::Take;

void* operator new(size_t size) {
    if (void* p = Take(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    if (void* p = Take(size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, size_t) noexcept { Give(p); }
void operator delete[](void* p, size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }
