#include "asyncreader/ReaderOutputPin.h"

#include <limits>
#include <new>

#include "core/AsyncIoEngine.h"
#include "framework/ComPointer.h"
#include "asyncreader/AsyncReaderFilter.h"
#include "asyncreader/VirtualMemoryAllocator.h"

namespace qm {

namespace {

// Works only for an alignment that is a power of two: for 512 the mask is 511, so 1024 passes and
// 700 leaves 188.
bool IsAligned(LONG value, LONG alignment) { return (value & (alignment - 1)) == 0; }

}  // namespace

// Filter and engine are kept as plain pointers. The filter holds both the engine and this pin as
// members, which ties their lifetimes together.
ReaderOutputPin::ReaderOutputPin(HRESULT* result, AsyncReaderFilter* readerFilter, AsyncIoEngine* reads,
                                 CriticalSection* lock)
    : PinBase(readerFilter, lock, L"Output", PINDIR_OUTPUT), filter(readerFilter), engine(reads) {}

HRESULT STDMETHODCALLTYPE ReaderOutputPin::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IAsyncReader) {
        readerQueried = true;
        return ReturnInterface(static_cast<IAsyncReader*>(this), out);
    }
    return PinBase::OwnQueryInterface(id, out);
}

// S_FALSE, the answer for a mismatch, is a success code, so a caller has to compare with S_OK. A
// loaded subtype of GUID_NULL accepts every subtype of the same major type.
HRESULT ReaderOutputPin::VerifyMediaType(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    ScopedLock hold(*pinLock);
    const MediaTypeValue& loaded = filter->LoadedMediaType();
    if (type->majortype != loaded.majortype) return S_FALSE;
    if (loaded.subtype == GUID_NULL) return S_OK;
    return type->subtype == loaded.subtype ? S_OK : S_FALSE;
}

// The loaded type is the single offer, at index 0. It is copied under the lock because
// SetLoadedMediaType may replace it from another thread.
HRESULT ReaderOutputPin::ProposeMediaType(LONG index, MediaTypeValue* type) {
    if (index < 0) return E_INVALIDARG;
    if (index > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    ScopedLock hold(*pinLock);
    return type->Assign(filter->LoadedMediaType());
}

HRESULT ReaderOutputPin::VerifyPeer(IPin* candidate) {
    readerQueried = false;
    return PinBase::VerifyPeer(candidate);
}

HRESULT ReaderOutputPin::ReleaseConnection() {
    readerQueried = false;
    return S_OK;
}

HRESULT ReaderOutputPin::FinalizeConnection(IPin*) { return readerQueried ? S_OK : VFW_E_NO_TRANSPORT; }

// The filter comes first so that a derived one can step in; its base version returns to this pin
// through ConnectAsPinBase.
HRESULT STDMETHODCALLTYPE ReaderOutputPin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
    return filter->ConnectOutput(receiver, type);
}

HRESULT STDMETHODCALLTYPE ReaderOutputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ReaderOutputPin::BeginFlush() { return engine->BeginFlush(); }
HRESULT STDMETHODCALLTYPE ReaderOutputPin::EndFlush() { return engine->EndFlush(); }

// Until the query succeeds nobody holds a reference, so the failure paths delete the object
// directly. Afterwards the reference in out keeps it alive.
HRESULT ReaderOutputPin::CreateOwnAllocator(IMemAllocator** out) {
    HRESULT hr = S_OK;
    VirtualMemoryAllocator* own = new (std::nothrow) VirtualMemoryAllocator(nullptr, &hr);
    if (own == nullptr) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete own;
        return hr;
    }
    if (FAILED(own->OwnQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(out)))) {
        delete own;
        return E_NOINTERFACE;
    }
    return S_OK;
}

// Changes the caller's cbAlign in place when it does not suit the stream: with a stream alignment
// of 512, requests of 0 or 700 become 512, while 1024 stays. On success the caller owns one
// reference to the allocator in actual.
HRESULT STDMETHODCALLTYPE ReaderOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                                            IMemAllocator** actual) {
    if (properties == nullptr || actual == nullptr) return E_POINTER;
    *actual = nullptr;
    LONG alignment = 1;
    engine->StreamAlignment(&alignment);
    if (properties->cbAlign == 0 || !IsAligned(properties->cbAlign, alignment)) properties->cbAlign = alignment;

    if (preferred != nullptr) {
        ALLOCATOR_PROPERTIES granted{};
        // The granted alignment is checked as well, since an allocator may succeed with properties
        // other than those requested.
        if (SUCCEEDED(preferred->SetProperties(properties, &granted)) && IsAligned(granted.cbAlign, alignment)) {
            preferred->AddRef();
            *actual = preferred;
            return S_OK;
        }
    }

    // The downstream allocator did not suit (or there was none): our own.
    ComPointer<IMemAllocator> own;
    HRESULT hr = CreateOwnAllocator(own.Receive());
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES granted{};
    hr = own->SetProperties(properties, &granted);
    if (FAILED(hr)) return hr;
    if (!IsAligned(granted.cbAlign, alignment)) return VFW_E_BADALIGN;
    *actual = own.Detach();
    return S_OK;
}

HRESULT ReaderOutputPin::SampleRange(IMediaSample* sample, LONGLONG* position, LONG* length, BYTE** buffer,
                                     bool* runsPastEnd) {
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr)) return hr;
    // The caller's times decide how many bytes land in its buffer: a range
    // that starts before the stream, runs backwards, or would overrun the
    // buffer is never read.
    if (start < 0 || stop < start) return E_INVALIDARG;
    const LONGLONG first = start / UnitsPerByte;
    LONGLONG count = (stop - start) / UnitsPerByte;

    LONGLONG total = 0;
    // A recording still growing has no end to cut the range at yet: the
    // read waits a while for its bytes and delivers what there is by then.
    if (engine->Length(&total, nullptr) == VFW_S_ESTIMATED) total = std::numeric_limits<LONGLONG>::max();
    if (runsPastEnd) *runsPastEnd = first + count > total;
    bool clipped = false;
    if (first >= total) {
        // Nothing of it is in the stream: the engine answers for the end
        // without reading, and the sample is left as it came.
        count = 0;
    } else if (first + count > total) {
        LONG alignment = 1;
        engine->StreamAlignment(&alignment);
        const LONGLONG mask = static_cast<LONGLONG>(alignment) - 1;
        const LONGLONG rounded = (total + mask) & ~mask;
        if (first + count > rounded) {
            count = rounded - first;
            clipped = true;
        }
    }
    if (count < 0 || count > sample->GetSize()) return E_INVALIDARG;
    if (clipped) {
        // The sample's stop time tells the caller where the stream ended.
        REFERENCE_TIME end = (first + count) * UnitsPerByte;
        sample->SetTime(&start, &end);
    }

    hr = sample->GetPointer(buffer);
    if (FAILED(hr)) return hr;
    *position = first;
    *length = static_cast<LONG>(count);
    return S_OK;
}

// Only queues the read. The length is not known yet; WaitForNext sets it on the sample when the
// read is done.
HRESULT STDMETHODCALLTYPE ReaderOutputPin::Request(IMediaSample* sample, DWORD_PTR user) {
    if (sample == nullptr) return E_POINTER;
    LONGLONG position = 0;
    LONG length = 0;
    BYTE* buffer = nullptr;
    HRESULT hr = SampleRange(sample, &position, &length, &buffer);
    if (FAILED(hr)) return hr;
    return engine->Request(position, length, TRUE, buffer, sample, user);
}

HRESULT STDMETHODCALLTYPE ReaderOutputPin::WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) {
    if (sample == nullptr || user == nullptr) return E_POINTER;
    IMediaSample* done = nullptr;
    DWORD_PTR value = 0;
    LONG actual = 0;
    HRESULT hr = engine->WaitForNext(timeoutMs, &done, &value, &actual);
    // Only a successful read updates the length. Sample and user value are passed on whatever the
    // result, so a sample that comes back with a failure still reaches the caller.
    if (SUCCEEDED(hr) && done != nullptr) done->SetActualDataLength(actual);
    *sample = done;
    *user = value;
    return hr;
}

HRESULT STDMETHODCALLTYPE ReaderOutputPin::SyncReadAligned(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    LONGLONG position = 0;
    LONG length = 0;
    BYTE* buffer = nullptr;
    bool runsPastEnd = false;
    HRESULT hr = SampleRange(sample, &position, &length, &buffer, &runsPastEnd);
    if (FAILED(hr)) return hr;
    // Starts at zero, so a failed read for which the engine reports no count leaves the sample
    // empty.
    LONG actual = 0;
    hr = engine->SyncReadAligned(position, length, buffer, &actual, sample);
    // A read refused for its alignment reports no count: the sample keeps its own.
    if (hr != VFW_E_BADALIGN) sample->SetActualDataLength(actual);
    // A range cut at the end is a short read, though every byte left was
    // delivered; one wholly past the end is not (S_OK, nothing delivered).
    if (hr == S_OK && runsPastEnd && actual > 0) return S_FALSE;
    return hr;
}

// Takes plain byte positions, not sample times, and goes straight to the engine without
// SampleRange's checks and cut.
HRESULT STDMETHODCALLTYPE ReaderOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    return engine->SyncRead(position, length, buffer);
}

HRESULT STDMETHODCALLTYPE ReaderOutputPin::Length(LONGLONG* total, LONGLONG* available) {
    if (total == nullptr) return E_POINTER;
    return engine->Length(total, available);
}

}  // namespace qm
