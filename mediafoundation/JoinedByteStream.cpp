#include "mediafoundation/JoinedByteStream.h"

#include <mferror.h>

#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "mediafoundation/ByteStreamReadTask.h"
#include "mediafoundation/MediaFoundationGuids.h"

namespace qm {

JoinedByteStream::JoinedByteStream(std::shared_ptr<const MfPlatform> mf, std::shared_ptr<SegmentSourceCore> source)
    : ComObjectBase(nullptr), platform(std::move(mf)), core(std::move(source)) {
    int64_t size = this->core->Stream().Size(nullptr);
    // A core without a joiner, or a size that is zero or negative, counts as an empty stream:
    // IsEndOfStream is true from the start and BeginRead reserves no bytes.
    length = this->core->HasJoiner() && size > 0 ? static_cast<uint64_t>(size) : 0;
}

// Every queued read holds the stream until it is done, so no turn is left here.
JoinedByteStream::~JoinedByteStream() = default;

HRESULT JoinedByteStream::Create(std::shared_ptr<const MfPlatform> platform, std::shared_ptr<SegmentSourceCore> core,
                                 const ContainerHint& hint, IMFByteStream** stream) {
    if (stream == nullptr) return E_POINTER;
    *stream = nullptr;
    JoinedByteStream* created = new (std::nothrow) JoinedByteStream(std::move(platform), std::move(core));
    if (created == nullptr) return E_OUTOFMEMORY;
    // Held from here on, so that an early return below releases the half-built object; Detach
    // passes the reference to the caller only on success.
    ComPointer<IMFByteStream> held = ComPointer<IMFByteStream>::Share(created);
    HRESULT hr = created->platform->CreateAttributes(created->attributes.Receive(), 1);
    // A reader that asks the stream for IMFAttributes finds the container's MIME type under this
    // key.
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
    uint32_t done = 0;
    ReadFailure met;
    hr = stream.Read(buffer, length, FALSE, &done, &met);
    if (FAILED(hr)) return hr;
    // Fewer bytes before the end of the recording (a segment cut since the
    // load, a failed platform read) is a failure, or a parser takes it for the
    // end of the file; the core keeps why for the log and the info interface.
    if (met.Failed()) return E_FAIL;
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

// The joined file is read-only, so changing its length is refused, as are the write calls below.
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
    ++moves;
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
    std::shared_ptr<SegmentSourceCore> open = OpenCore();
    if (!open) return MF_E_SHUTDOWN;
    if (open->Stream().Followed()) return ReadFollowed(buffer, size, count);
    // Held through the read: a reader's position moves only by what it read.
    ScopedLock hold(positionLock);
    HRESULT hr = ReadAt(*open, position, buffer, size, count);
    position += *count;
    return hr;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::BeginRead(BYTE* buffer, ULONG size, IMFAsyncCallback* callback,
                                                      IUnknown* state) {
    if (callback == nullptr || (buffer == nullptr && size != 0)) return E_POINTER;
    std::shared_ptr<SegmentSourceCore> open = OpenCore();
    if (!open) return MF_E_SHUTDOWN;
    if (open->Stream().Followed()) return BeginFollowedRead(std::move(open), buffer, size, callback, state);
    uint64_t start;
    ULONG reserved;
    {
        // Reads queued one after another, from one thread or several, take
        // consecutive ranges of a file whose length is known: the position
        // moves on by what this read will get, and they may run side by side.
        ScopedLock hold(positionLock);
        start = position;
        uint64_t left = start < length ? length - start : 0;
        reserved = left >= size ? size : static_cast<ULONG>(left);
        position += reserved;
    }
    ComPointer<ByteStreamReadTask> task;
    HRESULT hr =
        ByteStreamReadTask::Create(platform, std::move(open), start, buffer, reserved, callback, state, nullptr, &task);
    if (SUCCEEDED(hr)) hr = task->Queue();
    if (FAILED(hr)) {
        if (task) task->Abandon();
        ScopedLock hold(positionLock);
        if (position == start + reserved) position = start;
    }
    return hr;
}

// A recording that grows has no known length: a read may come back short at
// its live end, and the read queued after it must start where it really
// ended, or the bytes between are never served. So its reads take turns in
// the order they were begun, each moving the position by what it got before
// its reader hears of it: a read begun while another is still to end, with
// no positioning between them, starts where that one ends; any other starts
// at the position it was begun at.
HRESULT JoinedByteStream::BeginFollowedRead(std::shared_ptr<SegmentSourceCore> open, BYTE* buffer, ULONG size,
                                            IMFAsyncCallback* callback, IUnknown* state) {
    ComPointer<ByteStreamReadTask> task;
    HRESULT hr = ByteStreamReadTask::Create(platform, std::move(open), 0, buffer, size, callback, state, this, &task);
    if (FAILED(hr)) return hr;
    bool first = false;
    {
        ScopedLock hold(positionLock);
        task->chained = turnTaken && moves == movesAtLastBegin;
        task->position = position;
        task->movesAtBegin = movesAtLastBegin = moves;
        first = !turnTaken;
        if (first)
            turnTaken = true;
        else
            turns.push_back(Turn{task, nullptr});
    }
    if (!first) return S_OK;
    hr = task->Queue();
    if (FAILED(hr)) {
        // Never begun: the reads after it start where it would have.
        task->Abandon();
        TurnEnded(TurnStart(*task.Get()), 0, task->movesAtBegin);
        PassTurn();
    }
    return hr;
}

HRESULT JoinedByteStream::ReadFollowed(BYTE* buffer, ULONG size, ULONG* count) {
    if (!WaitForTurn()) return E_OUTOFMEMORY;
    std::shared_ptr<SegmentSourceCore> open;
    uint64_t start, movesAtBegin;
    {
        ScopedLock hold(positionLock);
        open = core;
        start = position;
        movesAtBegin = movesAtLastBegin = moves;
    }
    // No lock held while the read waits at the live end: the length, the
    // position and the reads queued meanwhile are not held up.
    const HRESULT hr = open ? ReadAt(*open, start, buffer, size, count) : MF_E_SHUTDOWN;
    TurnEnded(start, *count, movesAtBegin);
    PassTurn();
    return hr;
}

bool JoinedByteStream::WaitForTurn() {
    // Made only when there is a wait: most reads find the turn free.
    std::optional<Event> ready;
    {
        ScopedLock hold(positionLock);
        if (!turnTaken) {
            turnTaken = true;
            return true;
        }
        ready.emplace(FALSE);
        if (!ready->IsCreated()) return false;
        turns.push_back(Turn{ComPointer<ByteStreamReadTask>(), &*ready});
    }
    // Each read before this one ends within its bounded wait.
    ready->Wait(kWaitForever);
    return true;
}

uint64_t JoinedByteStream::TurnStart(const ByteStreamReadTask& task) {
    ScopedLock hold(positionLock);
    return task.chained ? lastReadEnd : task.position;
}

void JoinedByteStream::TurnEnded(uint64_t start, ULONG got, uint64_t movesAtBegin) {
    ScopedLock hold(positionLock);
    lastReadEnd = start + got;
    // Unless the reader has put the position elsewhere since.
    if (moves == movesAtBegin) position = lastReadEnd;
}

void JoinedByteStream::PassTurn() {
    for (;;) {
        Turn next;
        {
            ScopedLock hold(positionLock);
            if (turns.empty()) {
                turnTaken = false;
                return;
            }
            next = std::move(turns.front());
            turns.pop_front();
        }
        if (next.ready != nullptr) {
            next.ready->Signal();
            return;
        }
        const HRESULT hr = next.task->Queue();
        if (SUCCEEDED(hr)) return;
        // Told to its reader, and the turn goes on to the read after it.
        TurnEnded(TurnStart(*next.task.Get()), 0, next.task->movesAtBegin);
        next.task->Fail(hr);
    }
}

// Works from the result alone and never touches the core, so reads queued before Close can still
// be finished after it.
HRESULT STDMETHODCALLTYPE JoinedByteStream::EndRead(IMFAsyncResult* result, ULONG* count) {
    if (result == nullptr || count == nullptr) return E_POINTER;
    *count = 0;
    ComPointer<IUnknown> object;
    HRESULT hr = result->GetObject(object.Receive());
    if (FAILED(hr)) return E_INVALIDARG;
    ComPointer<IReadCompletion> completion;
    // The object in a result from BeginRead is its ByteStreamReadTask. A result whose object lacks
    // this interface did not come from there and is refused.
    if (FAILED(object->QueryInterface(IID_IReadCompletion, completion.ReceiveVoid()))) return E_INVALIDARG;
    hr = result->GetStatus();
    // The count stays 0 when the read failed.
    if (FAILED(hr)) return hr;
    *count = completion->BytesRead();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::Write(const BYTE*, ULONG, ULONG*) { return E_ACCESSDENIED; }

HRESULT STDMETHODCALLTYPE JoinedByteStream::BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) {
    return E_ACCESSDENIED;
}

HRESULT STDMETHODCALLTYPE JoinedByteStream::EndWrite(IMFAsyncResult*, ULONG*) { return E_ACCESSDENIED; }

HRESULT STDMETHODCALLTYPE JoinedByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD,
                                                 QWORD* result) {
    if (origin != msoBegin && origin != msoCurrent) return E_INVALIDARG;
    // From where the followed reads begun before it end, once they have.
    const std::shared_ptr<SegmentSourceCore> open = OpenCore();
    const bool afterReads = origin == msoCurrent && open && open->Stream().Followed();
    if (afterReads && !WaitForTurn()) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    {
        ScopedLock hold(positionLock);
        const int64_t base = origin == msoBegin ? 0 : static_cast<int64_t>(position);
        if (offset < 0 ? -offset > base : offset > std::numeric_limits<int64_t>::max() - base) {
            hr = E_INVALIDARG;
        } else {
            position = static_cast<uint64_t>(base + offset);
            ++moves;
            if (result != nullptr) *result = position;
        }
    }
    if (afterReads) PassTurn();
    return hr;
}

// Nothing is ever written, so there is nothing to flush.
HRESULT STDMETHODCALLTYPE JoinedByteStream::Flush() { return S_OK; }

// Later calls to Read and BeginRead return MF_E_SHUTDOWN, while the length, position and
// attributes still answer. A second Close finds a null core and does nothing.
HRESULT STDMETHODCALLTYPE JoinedByteStream::Close() {
    // Declared outside the block so that the reference is dropped after the lock is released;
    // closing many segment files then does not block other callers.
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

// This and the forwards below need no null check, since Create hands out no stream without its
// attribute store. They take no lock of this class, and they work after Close because the store is
// separate from the core.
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
// The string is allocated for the caller, who frees it with CoTaskMemFree; the same goes for
// GetAllocatedBlob.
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
// Only the bytes are read-only: the setters and deleters change the store, so a caller can replace
// or remove even the content type set by Create.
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
// Locks the attribute store only; reads and seeks use positionLock and go on meanwhile.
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
