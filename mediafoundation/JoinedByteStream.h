// The joined file of a segment list as a Media Foundation byte stream: what
// the system's media sources parse. Read-only and seekable; reads, queued
// reads and positioning may come from any thread. Its attributes carry the
// content type of the detected container.
#pragma once

#include <mfidl.h>

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "core/SegmentSourceCore.h"
#include "framework/ComObjectBase.h"
#include "framework/ComPointer.h"
#include "mediafoundation/ContainerHint.h"
#include "mediafoundation/MfPlatform.h"

namespace qm {

class ByteStreamReadTask;

class JoinedByteStream final : public ComObjectBase, public IMFByteStream, public IMFAttributes {
public:
    // A stream over a loaded core; the core's segment files stay open until
    // the stream is closed or released and its last queued read is done.
    static HRESULT Create(std::shared_ptr<const MfPlatform> platform, std::shared_ptr<SegmentSourceCore> core,
                          const ContainerHint& hint, IMFByteStream** stream);
    ~JoinedByteStream() override;

    QM_DELEGATING_UNKNOWN
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;

    // IMFByteStream
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE GetLength(QWORD* length) override;
    HRESULT STDMETHODCALLTYPE SetLength(QWORD length) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(QWORD* position) override;
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(QWORD position) override;
    HRESULT STDMETHODCALLTYPE IsEndOfStream(WINBOOL* endOfStream) override;
    HRESULT STDMETHODCALLTYPE Read(BYTE* buffer, ULONG length, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE BeginRead(BYTE* buffer, ULONG length, IMFAsyncCallback* callback,
                                        IUnknown* state) override;
    HRESULT STDMETHODCALLTYPE EndRead(IMFAsyncResult* result, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE Write(const BYTE* buffer, ULONG length, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE BeginWrite(const BYTE* buffer, ULONG length, IMFAsyncCallback* callback,
                                         IUnknown* state) override;
    HRESULT STDMETHODCALLTYPE EndWrite(IMFAsyncResult* result, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags,
                                   QWORD* position) override;
    HRESULT STDMETHODCALLTYPE Flush() override;
    HRESULT STDMETHODCALLTYPE Close() override;

    // IMFAttributes, kept by a store of the platform's own.
    HRESULT STDMETHODCALLTYPE GetItem(REFGUID key, PROPVARIANT* value) override;
    HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE CompareItem(REFGUID key, REFPROPVARIANT value, WINBOOL* result) override;
    HRESULT STDMETHODCALLTYPE Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type, WINBOOL* result) override;
    HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32* value) override;
    HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64* value) override;
    HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double* value) override;
    HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID* value) override;
    HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32* length) override;
    HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32* length) override;
    HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override;
    HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32* size) override;
    HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* written) override;
    HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override;
    HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID id, LPVOID* object) override;
    HRESULT STDMETHODCALLTYPE SetItem(REFGUID key, REFPROPVARIANT value) override;
    HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override;
    HRESULT STDMETHODCALLTYPE DeleteAllItems() override;
    HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override;
    HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override;
    HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override;
    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override;
    HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override;
    HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown* object) override;
    HRESULT STDMETHODCALLTYPE LockStore() override;
    HRESULT STDMETHODCALLTYPE UnlockStore() override;
    HRESULT STDMETHODCALLTYPE GetCount(UINT32* count) override;
    HRESULT STDMETHODCALLTYPE GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override;
    HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes* destination) override;

    // One positioned read of the joined file: the bytes from position on,
    // fewer at its end, none past it (S_OK). E_FAIL, with no count, when it
    // ends early anywhere before the end.
    static HRESULT ReadAt(SegmentSourceCore& core, uint64_t position, BYTE* buffer, ULONG length, ULONG* count);

    // A followed recording's reads take turns (see BeginFollowedRead); its
    // queued reads call these on the work queue's thread. TurnStart: where a
    // read whose turn has come starts. TurnEnded: the read from start got
    // that many bytes; the position moves to its end unless the reader has
    // placed it since. PassTurn: the turn goes to the read begun next.
    uint64_t TurnStart(const ByteStreamReadTask& task);
    void TurnEnded(uint64_t start, ULONG got, uint64_t movesAtBegin);
    void PassTurn();

private:
    JoinedByteStream(std::shared_ptr<const MfPlatform> platform, std::shared_ptr<SegmentSourceCore> core);

    HRESULT BeginFollowedRead(std::shared_ptr<SegmentSourceCore> open, BYTE* buffer, ULONG size,
                              IMFAsyncCallback* callback, IUnknown* state);
    HRESULT ReadFollowed(BYTE* buffer, ULONG size, ULONG* count);
    // Returns once no followed read runs or waits before the caller's: the
    // turn is then the caller's, to pass on. False when it cannot wait.
    bool WaitForTurn();

    // The core while the stream is open; null once closed.
    std::shared_ptr<SegmentSourceCore> OpenCore();

    std::shared_ptr<const MfPlatform> platform;
    ComPointer<IMFAttributes> attributes;
    CriticalSection positionLock;
    std::shared_ptr<SegmentSourceCore> core;  // under positionLock
    uint64_t position = 0;                    // under positionLock
    uint64_t length = 0;                      // of the joined file, fixed at creation
    // With positionLock held: the length as it is now, and whether the
    // recording is still growing. A followed recording is looked at anew;
    // any other keeps the length it had at creation.
    uint64_t LengthNow(bool* growing);

    // A followed recording's reads, under positionLock. One runs at a time:
    // a read that meets the live end comes back short, so the read begun
    // after it learns its start only once it has ended.
    struct Turn {
        ComPointer<ByteStreamReadTask> task;  // a queued read, or
        Event* ready = nullptr;               // a caller waiting in WaitForTurn
    };
    std::deque<Turn> turns;  // waiting, in the order begun
    bool turnTaken = false;  // a read (or a relative seek) has the turn
    uint64_t lastReadEnd = 0;
    // Positionings by the reader (SetCurrentPosition, Seek), counted: a
    // read begun with none since the last one starts where that one ends.
    uint64_t moves = 0;
    uint64_t movesAtLastBegin = 0;
};

}  // namespace qm
