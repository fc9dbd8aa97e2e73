/*
 * Tracks live task memory blocks from the callbacks COM makes around its allocator. The Pre calls
 * see the request and can alter it, the Post calls see the resulting address. One critical section
 * guards the block set, the allocation counter and the failure countdown, which Mark resets
 * together.
 */
#include "tests/com/support/TaskMemorySpy.h"

#include <gtest/gtest.h>

#include "tests/support/HresultAssertions.h"

namespace qm::test {

namespace {

// The answer that makes the task allocator refuse the request (as Wine does
// for a zero count from the spy).
constexpr SIZE_T refused = 0;

// Between PreRealloc and PostRealloc of one call on one thread.
thread_local void* reallocating = nullptr;

class Held {
public:
    explicit Held(CRITICAL_SECTION& held) : lock(held) { EnterCriticalSection(&lock); }
    ~Held() { LeaveCriticalSection(&lock); }

private:
    CRITICAL_SECTION& lock;
};

}  // namespace

TaskMemorySpy::TaskMemorySpy() { InitializeCriticalSection(&lock); }

TaskMemorySpy& TaskMemorySpy::Instance() {
    // Never deleted, so the registered spy stays valid for allocations made as late as process
    // exit.
    static TaskMemorySpy* spy = [] {
        auto* made = new TaskMemorySpy();
        HRESULT hr = CoRegisterMallocSpy(made);
        EXPECT_HR(S_OK, hr) << "CoRegisterMallocSpy";
        return made;
    }();
    return *spy;
}

void TaskMemorySpy::Mark() {
    Held hold(lock);
    live.clear();
    allocations = 0;
    failAfter = -1;
}

std::size_t TaskMemorySpy::Outstanding() {
    Held hold(lock);
    return live.size();
}

std::size_t TaskMemorySpy::Allocations() {
    Held hold(lock);
    return allocations;
}

void TaskMemorySpy::FailAllocationAfter(int skip) {
    Held hold(lock);
    failAfter = skip;
}

bool TaskMemorySpy::TakeFailure() {
    if (failAfter < 0) return false;
    // With failAfter at 2, two requests pass, the third finds 0 and fails, and the counter is left
    // at -1, which disarms it.
    return failAfter-- == 0;
}

HRESULT STDMETHODCALLTYPE TaskMemorySpy::QueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IMallocSpy) {
        *out = static_cast<IMallocSpy*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

SIZE_T STDMETHODCALLTYPE TaskMemorySpy::PreAlloc(SIZE_T request) {
    Held hold(lock);
    return TakeFailure() ? refused : request;
}

void* STDMETHODCALLTYPE TaskMemorySpy::PostAlloc(void* actual) {
    Held hold(lock);
    if (actual != nullptr) {
        ++allocations;
        live.insert(actual);
    }
    return actual;
}

void* STDMETHODCALLTYPE TaskMemorySpy::PreFree(void* request, BOOL) {
    Held hold(lock);
    live.erase(request);
    return request;
}

SIZE_T STDMETHODCALLTYPE TaskMemorySpy::PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL) {
    *newRequest = request;
    // PostRealloc is not given the old address, so it is kept here per thread. A reallocation
    // neither counts as an allocation nor uses up an armed failure.
    reallocating = request;
    return size;
}

void* STDMETHODCALLTYPE TaskMemorySpy::PostRealloc(void* actual, BOOL) {
    Held hold(lock);
    if (actual != nullptr) {
        live.erase(reallocating);
        live.insert(actual);
    }
    reallocating = nullptr;
    return actual;
}

}  // namespace qm::test
