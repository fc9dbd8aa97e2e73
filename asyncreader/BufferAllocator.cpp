#include "asyncreader/BufferAllocator.h"

#include <algorithm>
#include <new>

namespace qm {

namespace {

// Largest block of all buffers together: its size is a 32-bit quantity.
constexpr LONGLONG MaximumTotalBytes = 0xFFFFFFFFLL;

}  // namespace

BufferAllocator::BufferAllocator(IUnknown* outer, HRESULT* hr, BOOL createSemaphore, BOOL enableReleaseCallback)
    : ComObjectBase(outer), releaseCallbackEnabled(enableReleaseCallback) {
    if (createSemaphore) {
        waitSemaphore.reset(new (std::nothrow) Semaphore(0, 0x7FFFFFFF));
        if ((waitSemaphore == nullptr || !waitSemaphore->IsValid()) && hr != nullptr) *hr = E_OUTOFMEMORY;
    }
}

BufferAllocator::~BufferAllocator() = default;

HRESULT STDMETHODCALLTYPE BufferAllocator::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IMemAllocator || (releaseCallbackEnabled && id == IID_IMemAllocatorCallbackTemp))
        return ReturnInterface(static_cast<IMemAllocatorCallbackTemp*>(this), out);
    return ComObjectBase::OwnQueryInterface(id, out);
}

HRESULT STDMETHODCALLTYPE BufferAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (actual == nullptr) return E_POINTER;
    ScopedLock hold(lock);
    *actual = ALLOCATOR_PROPERTIES{};
    if (request == nullptr) return E_POINTER;
    if (request->cbAlign <= 0) return VFW_E_BADALIGN;
    if (committed) return VFW_E_ALREADY_COMMITTED;
    if (SamplesOut()) return VFW_E_BUFFERS_OUTSTANDING;
    // A negative part would put a buffer before its slot or give it a
    // negative size; sums and products are taken in 64 bits so that no
    // request can wrap around into a small block.
    if (request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
    LONGLONG slot = LONGLONG{request->cbBuffer} + request->cbPrefix;
    const LONGLONG remainder = slot % request->cbAlign;
    if (remainder != 0) slot += request->cbAlign - remainder;
    if (slot > 0x7FFFFFFFLL) return E_INVALIDARG;
    if (request->cBuffers > 0 && slot * request->cBuffers > MaximumTotalBytes) return E_INVALIDARG;

    bufferSize = static_cast<LONG>(slot - request->cbPrefix);
    bufferCount = request->cBuffers;
    alignment = request->cbAlign;
    prefix = request->cbPrefix;
    actual->cBuffers = bufferCount;
    actual->cbBuffer = bufferSize;
    actual->cbAlign = alignment;
    actual->cbPrefix = prefix;
    propertiesChanged = TRUE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BufferAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    if (properties == nullptr) return E_POINTER;
    ScopedLock hold(lock);
    properties->cBuffers = bufferCount;
    properties->cbBuffer = bufferSize;
    properties->cbAlign = alignment;
    properties->cbPrefix = prefix;
    return S_OK;
}

HRESULT BufferAllocator::AllocateBuffers() {
    if (bufferCount <= 0 || bufferSize <= 0 || alignment <= 0) return VFW_E_SIZENOTSET;
    return propertiesChanged ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE BufferAllocator::Commit() {
    ScopedLock hold(lock);
    if (committed) return S_OK;
    committed = TRUE;
    // The buffers and the reference of the earlier Commit are still there.
    if (decommitPending) {
        decommitPending = FALSE;
        return S_OK;
    }
    const HRESULT hr = AllocateBuffers();
    if (FAILED(hr)) {
        committed = FALSE;
        return hr;
    }
    // Held until the decommit completes, so that the allocator outlives
    // every sample it handed out.
    Owner()->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BufferAllocator::Decommit() {
    bool releaseSelf = false;
    {
        ScopedLock hold(lock);
        if (!committed && !decommitPending) return S_OK;
        committed = FALSE;
        if (SamplesOut()) {
            decommitPending = TRUE;
        } else {
            decommitPending = FALSE;
            FreeBuffers();
            releaseSelf = true;
        }
        WakeWaiters();
    }
    // The reference Commit took on the allocator itself, which no owner
    // object can hold: it would keep the allocator alive through its own member.
    if (releaseSelf) Owner()->Release();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BufferAllocator::GetBuffer(IMediaSample** out, REFERENCE_TIME*, REFERENCE_TIME*,
                                                     DWORD flags) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    for (;;) {
        MediaSampleImpl* sample = nullptr;
        {
            ScopedLock hold(lock);
            if (!committed) return VFW_E_NOT_COMMITTED;
            sample = freeList;
            if (sample != nullptr) {
                freeList = sample->NextFree();
                sample->SetNextFree(nullptr);
                sample->SetFree(false);
                --freeCount;
                sample->TakeFirstReference();
                *out = sample;
                return S_OK;
            }
            if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
            // Only callers that really wait are counted, so that a wake-up
            // never goes to a caller that has already given up.
            ++waitingCount;
        }
        if (waitSemaphore == nullptr || !waitSemaphore->Wait()) return E_FAIL;
    }
}

bool BufferAllocator::IsOwnFreeable(MediaSampleImpl* sample) const {
    return sample->ReferenceCount() == 0 && !sample->IsFree();
}

HRESULT STDMETHODCALLTYPE BufferAllocator::ReleaseBuffer(IMediaSample* given) {
    if (given == nullptr) return E_POINTER;
    bool releaseSelf = false;
    ComPointer<IMemAllocatorNotifyCallbackTemp> callback;
    {
        ScopedLock hold(lock);
        // Only a sample of this allocator that nobody holds any more may join
        // the free list; anything else would corrupt it.
        auto found = std::find_if(samples.begin(), samples.end(),
                                  [given](const auto& own) { return static_cast<IMediaSample*>(own.get()) == given; });
        if (found == samples.end() || !IsOwnFreeable(found->get())) return E_INVALIDARG;
        MediaSampleImpl* sample = found->get();
        sample->SetNextFree(freeList);
        sample->SetFree(true);
        freeList = sample;
        ++freeCount;
        if (waitingCount != 0) WakeWaiters();
        if (decommitPending && freeCount == allocatedCount) {
            FreeBuffers();
            decommitPending = FALSE;
            releaseSelf = true;
        }
        // A reference of our own: the callback runs without the lock and may
        // replace itself meanwhile.
        callback = notifyCallback;
    }
    if (callback) callback->NotifyRelease();
    callback.Reset();
    // Commit's reference on the allocator itself (see Decommit). May destroy
    // this allocator: nothing of it is touched afterwards.
    if (releaseSelf) Owner()->Release();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BufferAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* callback) {
    ScopedLock hold(lock);
    notifyCallback = ComPointer<IMemAllocatorNotifyCallbackTemp>::Share(callback);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BufferAllocator::GetFreeCount(LONG* freeBuffers) {
    if (freeBuffers == nullptr) return E_POINTER;
    ScopedLock hold(lock);
    *freeBuffers = bufferCount - allocatedCount + freeCount;
    return S_OK;
}

void BufferAllocator::WakeWaiters() {
    if (waitingCount == 0) return;
    if (waitSemaphore != nullptr) waitSemaphore->Release(waitingCount);
    waitingCount = 0;
}

bool BufferAllocator::AddFreeSample(std::unique_ptr<MediaSampleImpl> sample) {
    try {
        samples.push_back(std::move(sample));
    } catch (const std::bad_alloc&) {
        return false;
    }
    MediaSampleImpl* added = samples.back().get();
    added->SetNextFree(freeList);
    added->SetFree(true);
    freeList = added;
    ++freeCount;
    ++allocatedCount;
    return true;
}

void BufferAllocator::DestroySamples() {
    freeList = nullptr;
    freeCount = 0;
    allocatedCount = 0;
    samples.clear();
}

void BufferAllocator::StopHandingOut() {
    ScopedLock hold(lock);
    committed = FALSE;
    decommitPending = FALSE;
    WakeWaiters();
}

}  // namespace qm
