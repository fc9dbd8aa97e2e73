// One buffer of an allocator, handed out as a media sample. The count is the
// sample's own; at zero the sample goes back to its allocator.
#pragma once

#include "platform/PlatformTypes.h"

namespace qm {

class BufferAllocator;

class MediaSampleImpl : public IMediaSample2 {
public:
    // Bit of `flags` that marks the media times valid; never reported.
    static constexpr DWORD MediaTimeValid = 0x20;

    MediaSampleImpl(BYTE* buffer, LONG size, BufferAllocator* allocator);
    MediaSampleImpl(const MediaSampleImpl&) = delete;
    MediaSampleImpl& operator=(const MediaSampleImpl&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IMediaSample
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** out) override;
    LONG STDMETHODCALLTYPE GetSize() override;
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL value) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override;
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL value) override;
    LONG STDMETHODCALLTYPE GetActualDataLength() override;
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** out) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL value) override;
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

    // IMediaSample2
    HRESULT STDMETHODCALLTYPE GetProperties(DWORD size, BYTE* block) override;
    HRESULT STDMETHODCALLTYPE SetProperties(DWORD size, const BYTE* block) override;

    virtual ~MediaSampleImpl();

    // The allocator's side: the free-list link, the owner, and the hand-out
    // of a free sample with its first reference.
    MediaSampleImpl* NextFree() const { return nextFree; }
    void SetNextFree(MediaSampleImpl* next) { nextFree = next; }
    BufferAllocator* Allocator() const { return allocator; }
    void TakeFirstReference() { refCount = 1; }
    LONG ReferenceCount() const { return refCount; }
    bool IsFree() const { return isFree; }
    void SetFree(bool free) { isFree = free; }

private:
    HRESULT SetFlag(DWORD flag, BOOL value);
    HRESULT QueryFlag(DWORD flag) const { return (flags & flag) != 0 ? S_OK : S_FALSE; }
    void DropMediaType();

    DWORD flags = 0;
    DWORD typeSpecificFlags = 0;
    BYTE* buffer;
    LONG actualLength;
    LONG bufferSize;
    BufferAllocator* allocator;  // no reference held
    MediaSampleImpl* nextFree = nullptr;
    REFERENCE_TIME startTime = 0;
    REFERENCE_TIME stopTime = 0;
    LONGLONG mediaStart = 0;
    LONG mediaLength = 0;
    AM_MEDIA_TYPE* mediaType = nullptr;  // own task-memory copy
    DWORD streamId = 0;
    volatile LONG refCount = 0;
    bool isFree = false;  // on the allocator's free list
};

}  // namespace qm
