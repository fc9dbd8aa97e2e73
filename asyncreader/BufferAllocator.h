// The sample-handing half of an allocator: the free list, waiting for a
// buffer, commit and decommit, and the allocator's own reference counting.
// A derived allocator supplies the memory (AllocateBuffers, FreeBuffers).
#pragma once

#include <memory>
#include <vector>

#include "platform/CriticalSection.h"
#include "platform/PlatformTypes.h"
#include "framework/ComObjectBase.h"
#include "framework/ComPointer.h"
#include "asyncreader/MediaSampleImpl.h"
#include "asyncreader/Semaphore.h"

namespace qm {

class BufferAllocator : public ComObjectBase, public IMemAllocatorCallbackTemp {
public:
    // hr is set to E_OUTOFMEMORY when the wait semaphore cannot be made.
    BufferAllocator(IUnknown* outer, HRESULT* hr, BOOL createSemaphore, BOOL releaseCallbackEnabled);
    ~BufferAllocator() override;

    QM_DELEGATING_UNKNOWN
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;

    // IMemAllocator
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** out, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                        DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

    // IMemAllocatorCallbackTemp
    HRESULT STDMETHODCALLTYPE SetNotify(IMemAllocatorNotifyCallbackTemp* callback) override;
    HRESULT STDMETHODCALLTYPE GetFreeCount(LONG* freeBuffers) override;

    IMemAllocator* Interface() { return static_cast<IMemAllocatorCallbackTemp*>(this); }

protected:
    // Called under `lock` when the last sample is back after a decommit.
    virtual void FreeBuffers() = 0;
    // Makes the buffers for the current properties, under `lock`. This base
    // version is the check a derived one runs first: VFW_E_SIZENOTSET for an
    // unset size, S_FALSE when the existing buffers still fit, else S_OK.
    virtual HRESULT AllocateBuffers();

    // For a derived allocator's AllocateBuffers: adopts a new free sample;
    // FALSE (the sample destroyed) when it cannot be kept.
    bool AddFreeSample(std::unique_ptr<MediaSampleImpl> sample);
    // Destroys every sample; the caller makes sure none is out.
    void DestroySamples();
    // For a derived allocator's destruction: no more buffers, waiters woken,
    // without touching the reference counts of an object being destroyed.
    void StopHandingOut();

    CriticalSection lock;
    LONG bufferCount = 0;
    LONG allocatedCount = 0;
    LONG bufferSize = 0;
    LONG alignment = 0;
    LONG prefix = 0;
    BOOL propertiesChanged = FALSE;

private:
    bool SamplesOut() const { return freeCount < allocatedCount; }
    bool IsOwnFreeable(MediaSampleImpl* sample) const;
    void WakeWaiters();

    MediaSampleImpl* freeList = nullptr;
    LONG freeCount = 0;
    std::unique_ptr<Semaphore> waitSemaphore;
    LONG waitingCount = 0;
    BOOL committed = FALSE;
    BOOL decommitPending = FALSE;
    ComPointer<IMemAllocatorNotifyCallbackTemp> notifyCallback;
    const BOOL releaseCallbackEnabled;
    // Owns every sample that exists, free or out; the free list only links.
    std::vector<std::unique_ptr<MediaSampleImpl>> samples;
};

}  // namespace qm
