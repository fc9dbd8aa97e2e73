/*
 * Implements a reference-counted media sample over one fixed buffer that belongs to an allocator.
 * The allocator hands a free sample out with a count of one; its holder then works on times,
 * flags, length and format through the single calls or as one block through GetProperties and
 * SetProperties, and both routes use the same fields. The last Release clears the state of that
 * use and gives the sample to the allocator's ReleaseBuffer, which links it into the free list.
 * Bits in one flags word decide whether a stored time or media time counts as set. No lock is
 * taken here, so apart from the count a sample relies on one user at a time.
 */
#include "asyncreader/MediaSampleImpl.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "framework/MediaTypeValue.h"
#include "asyncreader/BufferAllocator.h"

namespace qm {

namespace {

// Every sample flag a caller may set through SetProperties: sync point
// through stop-valid, without the private media-time bit.
constexpr DWORD SettableSampleFlags = 0x1DF;

// A field of an AM_SAMPLE2_PROPERTIES block counts as given when the block's
// effective length reaches the field's end (on this platform's layout).
#define QM_FIELD_END(field) (offsetof(AM_SAMPLE2_PROPERTIES, field) + sizeof(AM_SAMPLE2_PROPERTIES::field))

}  // namespace

// A new sample counts its whole buffer as data until a shorter length is set. The memory stays the
// allocator's: the destructor frees only the media type.
MediaSampleImpl::MediaSampleImpl(BYTE* memory, LONG size, BufferAllocator* owner)
    : buffer(memory), actualLength(size), bufferSize(size), allocator(owner) {}

MediaSampleImpl::~MediaSampleImpl() { DropMediaType(); }

// The pointer is cleared so that a later call, such as the destructor's after Release, cannot free
// the same block twice. The type-changed bit is left alone; each caller settles it afterwards or
// beforehand.
void MediaSampleImpl::DropMediaType() {
    DeleteTaskMediaType(mediaType);
    mediaType = nullptr;
}

HRESULT STDMETHODCALLTYPE MediaSampleImpl::QueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IMediaSample || id == IID_IMediaSample2 || id == IID_IUnknown) {
        *out = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE MediaSampleImpl::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }

// The decremented value is kept in a local, because another thread may change the count as soon as
// this one has given up its reference. The cleanup must come before ReleaseBuffer: once on the
// free list, the sample can be handed out again at once by GetBuffer on another thread.
ULONG STDMETHODCALLTYPE MediaSampleImpl::Release() {
    LONG count = InterlockedDecrement(&refCount);
    if (count != 0) return static_cast<ULONG>(count);
    // Back to the free state; the data length and times stay for whoever
    // takes the sample next, as the allocator hands it over unchanged.
    DropMediaType();
    // With the valid bits gone, GetTime and GetMediaTime answer "not set" although the old values
    // are still stored. GetProperties copies the old start and stop regardless, so its reader has
    // to look at the flags.
    flags = 0;
    typeSpecificFlags = 0;
    streamId = 0;
    // The allocator may be destroyed by this call, and this sample with it.
    allocator->ReleaseBuffer(this);
    return 0;
}

HRESULT STDMETHODCALLTYPE MediaSampleImpl::GetPointer(BYTE** out) {
    if (out == nullptr) return E_POINTER;
    *out = buffer;
    return S_OK;
}

LONG STDMETHODCALLTYPE MediaSampleImpl::GetSize() { return bufferSize; }

// A start without a stop succeeds with a stop one unit later: a start of 500 gives 500 and 501 and
// VFW_S_NO_STOP_TIME.
HRESULT STDMETHODCALLTYPE MediaSampleImpl::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if ((flags & AM_SAMPLE_STOPVALID) != 0) {
        *start = startTime;
        *stop = stopTime;
        return S_OK;
    }
    if ((flags & AM_SAMPLE_TIMEVALID) != 0) {
        *start = startTime;
        *stop = startTime + 1;
        return VFW_S_NO_STOP_TIME;
    }
    return VFW_E_SAMPLE_TIME_NOT_SET;
}

// A null start clears both times, whatever stop holds; a null stop alone keeps the start valid.
HRESULT STDMETHODCALLTYPE MediaSampleImpl::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (start == nullptr) {
        flags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    startTime = *start;
    flags |= AM_SAMPLE_TIMEVALID;
    if (stop == nullptr) {
        flags &= ~AM_SAMPLE_STOPVALID;
    } else {
        stopTime = *stop;
        flags |= AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

HRESULT MediaSampleImpl::SetFlag(DWORD flag, BOOL value) {
    if (value)
        flags |= flag;
    else
        flags &= ~flag;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSampleImpl::IsSyncPoint() { return QueryFlag(AM_SAMPLE_SPLICEPOINT); }
HRESULT STDMETHODCALLTYPE MediaSampleImpl::SetSyncPoint(BOOL value) { return SetFlag(AM_SAMPLE_SPLICEPOINT, value); }
HRESULT STDMETHODCALLTYPE MediaSampleImpl::IsPreroll() { return QueryFlag(AM_SAMPLE_PREROLL); }
HRESULT STDMETHODCALLTYPE MediaSampleImpl::SetPreroll(BOOL value) { return SetFlag(AM_SAMPLE_PREROLL, value); }
HRESULT STDMETHODCALLTYPE MediaSampleImpl::IsDiscontinuity() { return QueryFlag(AM_SAMPLE_DATADISCONTINUITY); }
HRESULT STDMETHODCALLTYPE MediaSampleImpl::SetDiscontinuity(BOOL value) {
    return SetFlag(AM_SAMPLE_DATADISCONTINUITY, value);
}

LONG STDMETHODCALLTYPE MediaSampleImpl::GetActualDataLength() { return actualLength; }

HRESULT STDMETHODCALLTYPE MediaSampleImpl::SetActualDataLength(LONG length) {
    if (length > bufferSize) return VFW_E_BUFFER_OVERFLOW;
    actualLength = length;
    return S_OK;
}

// The caller receives a task-memory copy of its own to free. S_FALSE with a null pointer means
// that the sample carries no type.
HRESULT STDMETHODCALLTYPE MediaSampleImpl::GetMediaType(AM_MEDIA_TYPE** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (mediaType == nullptr) return S_FALSE;
    *out = NewTaskMediaType(*mediaType);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The old type goes first, so a null argument or a failed copy leaves the sample with no type and
// the bit clear.
HRESULT STDMETHODCALLTYPE MediaSampleImpl::SetMediaType(AM_MEDIA_TYPE* type) {
    DropMediaType();
    flags &= ~AM_SAMPLE_TYPECHANGED;
    if (type == nullptr) return S_OK;
    mediaType = NewTaskMediaType(*type);
    if (mediaType == nullptr) return E_OUTOFMEMORY;
    flags |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSampleImpl::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if ((flags & MediaTimeValid) == 0) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart;
    *stop = mediaStart + mediaLength;
    return S_OK;
}

// The pair is kept as start and length, and GetMediaTime adds them up again: 100 and 160 are
// stored as 100 and 60.
HRESULT STDMETHODCALLTYPE MediaSampleImpl::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
    if (start == nullptr) {
        flags &= ~MediaTimeValid;
        return S_OK;
    }
    mediaStart = *start;
    // A start alone is a media time of no length.
    mediaLength = stop != nullptr ? static_cast<LONG>(*stop - *start) : 0;
    flags |= MediaTimeValid;
    return S_OK;
}

// A short block gets just the leading part of the structure, and cbData says how many bytes were
// written. The type and buffer pointers are the sample's own, not copies, so they are good only
// while the caller holds the sample and its type is not replaced.
HRESULT STDMETHODCALLTYPE MediaSampleImpl::GetProperties(DWORD size, BYTE* block) {
    if (size == 0) return S_OK;
    if (block == nullptr) return E_POINTER;
    AM_SAMPLE2_PROPERTIES properties{};
    const DWORD copied = std::min<DWORD>(size, sizeof properties);
    properties.cbData = copied;
    properties.dwTypeSpecificFlags = typeSpecificFlags;
    properties.dwSampleFlags = flags & ~MediaTimeValid;
    properties.lActual = actualLength;
    properties.tStart = startTime;
    properties.tStop = stopTime;
    properties.dwStreamId = streamId;
    properties.pMediaType = (flags & AM_SAMPLE_TYPECHANGED) != 0 ? mediaType : nullptr;
    properties.pbBuffer = buffer;
    properties.cbBuffer = bufferSize;
    std::memcpy(block, &properties, copied);
    return S_OK;
}

// Works in two stages: every check and the copy of the new type come first, the assignments after.
// A refused block therefore changes nothing.
HRESULT STDMETHODCALLTYPE MediaSampleImpl::SetProperties(DWORD size, const BYTE* block) {
    if (size < sizeof(DWORD)) return S_OK;
    if (block == nullptr) return E_POINTER;
    AM_SAMPLE2_PROPERTIES given{};
    // cbData is read alone because it limits the copy that follows. With size 48 and cbData 16,
    // length is 16: the flags and lActual count as given, the times and everything after them do
    // not.
    std::memcpy(&given.cbData, block, sizeof given.cbData);
    if (given.cbData > sizeof given) return E_INVALIDARG;
    const size_t length = std::min<size_t>(size, given.cbData);
    std::memcpy(&given, block, length);
    auto has = [length](size_t fieldEnd) { return length >= fieldEnd; };

    const bool hasFlags = has(QM_FIELD_END(dwSampleFlags));
    if (hasFlags && (given.dwSampleFlags & ~SettableSampleFlags) != 0) return E_INVALIDARG;
    // Switching the time on for a sample that has none needs a block that reaches tStop; otherwise
    // the times left from an earlier use would become valid.
    if (hasFlags && (given.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0 && (flags & AM_SAMPLE_TIMEVALID) == 0 &&
        !has(QM_FIELD_END(tStop)))
        return E_INVALIDARG;
    // The buffer cannot be exchanged: the block may name the present one or leave pointer and size
    // zero.
    if (has(QM_FIELD_END(pbBuffer)) && given.pbBuffer != nullptr && given.pbBuffer != buffer) return E_INVALIDARG;
    if (has(QM_FIELD_END(cbBuffer))) {
        if (given.cbBuffer != 0 && given.cbBuffer != bufferSize) return E_INVALIDARG;
        if (given.lActual > given.cbBuffer) return E_INVALIDARG;
    }
    // A data length past the buffer would let the reader of the sample run
    // off its end, whatever the block says about the buffer.
    if (has(QM_FIELD_END(lActual)) && given.lActual > bufferSize) return E_INVALIDARG;

    // This copy can fail for lack of memory, so it is made before the first field changes.
    AM_MEDIA_TYPE* newType = nullptr;
    const bool replaceType = has(QM_FIELD_END(pMediaType)) && (given.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0;
    if (replaceType) {
        if (given.pMediaType == nullptr) return E_POINTER;
        newType = NewTaskMediaType(*given.pMediaType);
        if (newType == nullptr) return E_OUTOFMEMORY;
    }

    if (has(QM_FIELD_END(dwStreamId))) streamId = given.dwStreamId;
    if (has(QM_FIELD_END(dwTypeSpecificFlags))) typeSpecificFlags = given.dwTypeSpecificFlags;
    // The media-time bit is carried over from the old flags, since a block holding it was refused
    // above.
    if (hasFlags) flags = given.dwSampleFlags | (flags & MediaTimeValid);
    if (has(QM_FIELD_END(lActual))) actualLength = given.lActual;
    if (has(QM_FIELD_END(tStop))) stopTime = given.tStop;
    if (has(QM_FIELD_END(tStart))) startTime = given.tStart;
    if (replaceType) {
        DropMediaType();
        mediaType = newType;
    }
    // The bit follows the type actually stored. A block without it does not remove an existing
    // type: the bit is simply set again, and SetMediaType with null is the way to drop the type.
    if (mediaType != nullptr)
        flags |= AM_SAMPLE_TYPECHANGED;
    else
        flags &= ~AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

#undef QM_FIELD_END

}  // namespace qm
