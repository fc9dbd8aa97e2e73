// Watches the process's COM task allocator through IMallocSpy: which blocks
// allocated since a mark are still alive, and on demand makes an allocation
// fail. Registered once, on first use, for the rest of the process.
#pragma once

#include <cstddef>
#include <set>

#include "platform/PlatformTypes.h"

namespace qm::test {

class TaskMemorySpy : public IMallocSpy {
public:
    // The one spy, registered with COM on the first call.
    static TaskMemorySpy& Instance();

    // Forget earlier blocks: Outstanding counts from here on.
    void Mark();
    // Blocks allocated since the mark and not freed yet.
    std::size_t Outstanding();
    // Allocations since the mark.
    std::size_t Allocations();
    // The allocation after the next `skip` ones fails (CoTaskMemAlloc yields
    // null). A negative skip disarms it.
    void FailAllocationAfter(int skip);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T request) override;
    void* STDMETHODCALLTYPE PostAlloc(void* actual) override;
    void* STDMETHODCALLTYPE PreFree(void* request, BOOL spyed) override;
    void STDMETHODCALLTYPE PostFree(BOOL spyed) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL spyed) override;
    void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL spyed) override;
    void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL spyed) override { return request; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL spyed) override { return actual; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL spyed) override { return request; }
    int STDMETHODCALLTYPE PostDidAlloc(void* request, BOOL spyed, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    TaskMemorySpy();
    bool TakeFailure();

    CRITICAL_SECTION lock;
    std::set<void*> live;
    std::size_t allocations = 0;
    int failAfter = -1;
};

}  // namespace qm::test
