#include "mediafoundation/JoinedByteStream.h"

#include <mferror.h>

#include <limits>
#include <new>
#include <utility>

#include "mediafoundation/ByteStreamReadTask.h"
#include "mediafoundation/MediaFoundationGuids.h"

namespace qm {

JoinedByteStream::JoinedByteStream(std::shared_ptr<const MfPlatform> mf, std::shared_ptr<SegmentSourceCore> source)
    : ComObjectBase(nullptr), platform(std::move(mf)), core(std::move(source)) {
    int64_t size = this->core->Stream().Size(nullptr);
    length = this->core->HasJoiner() && size > 0 ? static_cast<uint64_t>(size) : 0;
}

HRESULT JoinedByteStream::Create(std::shared_ptr<const MfPlatform> platform, std::shared_ptr<SegmentSourceCore> core,
                                 const ContainerHint& hint, IMFByteStream** stream) {
    if (stream == nullptr) return E_POINTER;
    *stream = nullptr;
    JoinedByteStream* created = new (std::nothrow) JoinedByteStream(std::move(platform), std::move(core));
    if (created == nullptr) return E_OUTOFMEMORY;
    ComPointer<IMFByteStream> held = ComPointer<IMFByteStream>::Share(created);
    HRESULT hr = created->platform->CreateAttributes(created->attributes.Receive(), 1);
    if (SUCCEEDED(hr)) hr = created->attributes->SetString(MF_BYTESTREAM_CONTENT_TYPE, hint.mimeType);
    if (FAILED(hr)) return hr;
    *stream = held.Detach();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IMFByteStream) return ReturnInterface(static_cast<IMFByteStream*>(this), out);
    if (id == IID_IMFAttributes) return ReturnInterface(static_cast<IMFAttributes*>(this), out);
    return ComObjectBase::OwnQueryInterface(id, out);
}

HRESULT JoinedByteStream::ReadAt(SegmentSourceCore& core, uint64_t position, BYTE* buffer, ULONG length, ULONG* count) {
    *count = 0;
    if (position > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return S_OK;
    JoinedStream& stream = core.Stream();
    ScopedLock hold(stream.streamLock);
    HRESULT hr = stream.SetPointer(static_cast<int64_t>(position));
    if (hr != S_OK) return E_INVALIDARG;
    // Taken with the read, under the same lock: the length of the joiner read.
    const int64_t total = stream.Size(nullptr);
    uint32_t done = 0;
    hr = stream.Read(buffer, length, FALSE, &done);
    if (FAILED(hr)) return hr;
    // Fewer bytes before the end of the recording (a segment cut since the
    // load, a failed platform read) is a failure, or a parser takes it for the
    // end of the file; the core keeps why for the log and the info interface.
    const int64_t at = static_cast<int64_t>(position);
    if (done < length && at < total && static_cast<int64_t>(done) < total - at) return E_FAIL;
    *count = done;
    return S_OK;
}

uint64_t JoinedByteStream::LengthNow(bool* growing) {
    *growing = false;
    if (!core || !core->Stream().Followed()) return length;
    const int64_t size = core->Stream().Size(nullptr);
    *growing = core->Stream().Growing();
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

std::shared_ptr<SegmentSourceCore> JoinedByteStream::OpenCore() {
    ScopedLock hold(positionLock);
    return core;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::GetCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    ScopedLock hold(positionLock);
    bool growing = false;
    LengthNow(&growing);
    // Not all there yet: a source reads what there is and asks again.
    *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE |
                    (growing ? static_cast<DWORD>(MFBYTESTREAM_IS_PARTIALLY_DOWNLOADED) : 0);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::GetLength(QWORD* result) {
    if (result == nullptr) return E_POINTER;
    ScopedLock hold(positionLock);
    bool growing = false;
    *result = LengthNow(&growing);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::SetLength(QWORD) { return E_ACCESSDENIED; }

HRESULT STDMETHODCALLTYPE JoinedByteStream::GetCurrentPosition(QWORD* result) {
    if (result == nullptr) return E_POINTER;
    ScopedLock hold(positionLock);
    *result = position;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::SetCurrentPosition(QWORD to) {
    if (to > static_cast<QWORD>(std::numeric_limits<int64_t>::max())) return E_INVALIDARG;
    ScopedLock hold(positionLock);
    position = to;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::IsEndOfStream(WINBOOL* endOfStream) {
    if (endOfStream == nullptr) return E_POINTER;
    ScopedLock hold(positionLock);
    bool growing = false;
    const uint64_t now = LengthNow(&growing);
    // A growing recording has no end yet, wherever the reader is.
    *endOfStream = !growing && position >= now ? TRUE : FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::Read(BYTE* buffer, ULONG size, ULONG* count) {
    if (count == nullptr || (buffer == nullptr && size != 0)) return E_POINTER;
    *count = 0;
    // Held through the read: a reader's position moves only by what it read.
    ScopedLock hold(positionLock);
    if (!core) return MF_E_SHUTDOWN;
    HRESULT hr = ReadAt(*core, position, buffer, size, count);
    position += *count;
    return hr;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::BeginRead(BYTE* buffer, ULONG size, IMFAsyncCallback* callback,
                                                      IUnknown* state) {
    if (callback == nullptr || (buffer == nullptr && size != 0)) return E_POINTER;
    std::shared_ptr<SegmentSourceCore> open;
    uint64_t start;
    ULONG reserved;
    {
        // Reads queued one after another, from one thread or several, take
        // consecutive ranges: the position moves on by what this read will get.
        ScopedLock hold(positionLock);
        if (!core) return MF_E_SHUTDOWN;
        open = core;
        start = position;
        bool growing = false;
        const uint64_t now = LengthNow(&growing);
        uint64_t left = start < now ? now - start : 0;
        // While it grows the read waits for more; EndRead gives back what it did not get.
        reserved = growing || left >= size ? size : static_cast<ULONG>(left);
        position += reserved;
    }
    HRESULT hr = ByteStreamReadTask::Queue(platform, std::move(open), start, buffer, reserved, callback, state);
    if (FAILED(hr)) {
        ScopedLock hold(positionLock);
        if (position == start + reserved) position = start;
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::EndRead(IMFAsyncResult* result, ULONG* count) {
    if (result == nullptr || count == nullptr) return E_POINTER;
    *count = 0;
    ComPointer<IUnknown> object;
    HRESULT hr = result->GetObject(object.Receive());
    if (FAILED(hr)) return E_INVALIDARG;
    ComPointer<IReadCompletion> completion;
    if (FAILED(object->QueryInterface(IID_IReadCompletion, completion.ReceiveVoid()))) return E_INVALIDARG;
    hr = result->GetStatus();
    uint64_t start = 0;
    ULONG asked = 0;
    completion->Range(&start, &asked);
    const ULONG got = SUCCEEDED(hr) ? completion->BytesRead() : 0;
    if (got < asked) {
        // A followed recording's read stopped at its end as it was then: the
        // position moves by what came, unless the reader has moved it since.
        ScopedLock hold(positionLock);
        if (core && core->Stream().Followed() && position == start + asked) position = start + got;
    }
    if (FAILED(hr)) return hr;
    *count = got;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::Write(const BYTE*, ULONG, ULONG*) { return E_ACCESSDENIED; }

HRESULT STDMETHODCALLTYPE JoinedByteStream::BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) {
    return E_ACCESSDENIED;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::EndWrite(IMFAsyncResult*, ULONG*) { return E_ACCESSDENIED; }

HRESULT STDMETHODCALLTYPE JoinedByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD,
                                                 QWORD* result) {
    ScopedLock hold(positionLock);
    int64_t base = origin == msoBegin ? 0 : origin == msoCurrent ? static_cast<int64_t>(position) : -1;
    if (base < 0) return E_INVALIDARG;
    if (offset < 0 ? -offset > base : offset > std::numeric_limits<int64_t>::max() - base) return E_INVALIDARG;
    position = static_cast<uint64_t>(base + offset);
    if (result != nullptr) *result = position;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::Flush() { return S_OK; }

HRESULT STDMETHODCALLTYPE JoinedByteStream::Close() {
    std::shared_ptr<SegmentSourceCore> closing;
    {
        ScopedLock hold(positionLock);
        closing = std::move(core);
    }
    // The segment files close here, or after the last queued read.
    return S_OK;
}

// The attributes go to the store as they are.
#define QM_ATTRIBUTES_FORWARD(call) return attributes->call

HRESULT STDMETHODCALLTYPE JoinedByteStream::GetItem(REFGUID key, PROPVARIANT* value) {
    QM_ATTRIBUTES_FORWARD(GetItem(key, value));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) {
    QM_ATTRIBUTES_FORWARD(GetItemType(key, type));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::CompareItem(REFGUID key, REFPROPVARIANT value, WINBOOL* result) {
    QM_ATTRIBUTES_FORWARD(CompareItem(key, value, result));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type,
                                                    WINBOOL* result) {
    QM_ATTRIBUTES_FORWARD(Compare(theirs, type, result));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetUINT32(REFGUID key, UINT32* value) {
    QM_ATTRIBUTES_FORWARD(GetUINT32(key, value));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetUINT64(REFGUID key, UINT64* value) {
    QM_ATTRIBUTES_FORWARD(GetUINT64(key, value));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetDouble(REFGUID key, double* value) {
    QM_ATTRIBUTES_FORWARD(GetDouble(key, value));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetGUID(REFGUID key, GUID* value) {
    QM_ATTRIBUTES_FORWARD(GetGUID(key, value));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetStringLength(REFGUID key, UINT32* size) {
    QM_ATTRIBUTES_FORWARD(GetStringLength(key, size));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32* written) {
    QM_ATTRIBUTES_FORWARD(GetString(key, value, size, written));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* size) {
    QM_ATTRIBUTES_FORWARD(GetAllocatedString(key, value, size));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetBlobSize(REFGUID key, UINT32* size) {
    QM_ATTRIBUTES_FORWARD(GetBlobSize(key, size));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* written) {
    QM_ATTRIBUTES_FORWARD(GetBlob(key, buffer, size, written));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) {
    QM_ATTRIBUTES_FORWARD(GetAllocatedBlob(key, buffer, size));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetUnknown(REFGUID key, REFIID id, LPVOID* object) {
    QM_ATTRIBUTES_FORWARD(GetUnknown(key, id, object));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::SetItem(REFGUID key, REFPROPVARIANT value) {
    QM_ATTRIBUTES_FORWARD(SetItem(key, value));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::DeleteItem(REFGUID key) { QM_ATTRIBUTES_FORWARD(DeleteItem(key)); }
HRESULT STDMETHODCALLTYPE JoinedByteStream::DeleteAllItems() { QM_ATTRIBUTES_FORWARD(DeleteAllItems()); }
HRESULT STDMETHODCALLTYPE JoinedByteStream::SetUINT32(REFGUID key, UINT32 value) {
    QM_ATTRIBUTES_FORWARD(SetUINT32(key, value));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::SetUINT64(REFGUID key, UINT64 value) {
    QM_ATTRIBUTES_FORWARD(SetUINT64(key, value));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::SetDouble(REFGUID key, double value) {
    QM_ATTRIBUTES_FORWARD(SetDouble(key, value));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::SetGUID(REFGUID key, REFGUID value) {
    QM_ATTRIBUTES_FORWARD(SetGUID(key, value));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::SetString(REFGUID key, LPCWSTR value) {
    QM_ATTRIBUTES_FORWARD(SetString(key, value));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) {
    QM_ATTRIBUTES_FORWARD(SetBlob(key, buffer, size));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::SetUnknown(REFGUID key, IUnknown* object) {
    QM_ATTRIBUTES_FORWARD(SetUnknown(key, object));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::LockStore() { QM_ATTRIBUTES_FORWARD(LockStore()); }
HRESULT STDMETHODCALLTYPE JoinedByteStream::UnlockStore() { QM_ATTRIBUTES_FORWARD(UnlockStore()); }
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetCount(UINT32* count) { QM_ATTRIBUTES_FORWARD(GetCount(count)); }
HRESULT STDMETHODCALLTYPE JoinedByteStream::GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) {
    QM_ATTRIBUTES_FORWARD(GetItemByIndex(index, key, value));
}
HRESULT STDMETHODCALLTYPE JoinedByteStream::CopyAllItems(IMFAttributes* destination) {
    QM_ATTRIBUTES_FORWARD(CopyAllItems(destination));
}

#undef QM_ATTRIBUTES_FORWARD

}  // namespace qm
