#include "mediafoundation/ByteStreamReadTask.h"

#include <new>
#include <utility>

#include "mediafoundation/JoinedByteStream.h"

namespace qm {

ByteStreamReadTask::ByteStreamReadTask(std::shared_ptr<const MfPlatform> mf, std::shared_ptr<SegmentSourceCore> source,
                                       uint64_t at, BYTE* target, ULONG bytes, JoinedByteStream* stream)
    : ComObjectBase(nullptr),
      position(at),
      platform(std::move(mf)),
      core(std::move(source)),
      buffer(target),
      length(bytes),
      followed(stream) {}

HRESULT ByteStreamReadTask::Create(std::shared_ptr<const MfPlatform> platform, std::shared_ptr<SegmentSourceCore> core,
                                   uint64_t position, BYTE* buffer, ULONG length, IMFAsyncCallback* callback,
                                   IUnknown* state, JoinedByteStream* followed, ComPointer<ByteStreamReadTask>* task) {
    ByteStreamReadTask* created =
        new (std::nothrow) ByteStreamReadTask(std::move(platform), std::move(core), position, buffer, length, followed);
    if (created == nullptr) return E_OUTOFMEMORY;
    ComPointer<ByteStreamReadTask> held = ComPointer<ByteStreamReadTask>::Share(created);
    if (followed != nullptr) followed->QueryInterface(IID_IUnknown, created->followedStream.ReceiveVoid());
    const HRESULT hr = created->platform->CreateAsyncResult(created->NonDelegatingUnknown(), callback, state,
                                                            created->result.Receive());
    if (FAILED(hr)) return hr;
    *task = std::move(held);
    return S_OK;
}

HRESULT ByteStreamReadTask::Queue() {
    // A followed read may wait a while at the live end: on the queue for
    // long work, so that no other work of the process waits behind it.
    const DWORD queue = followed != nullptr ? MFASYNC_CALLBACK_QUEUE_LONG_FUNCTION : MFASYNC_CALLBACK_QUEUE_STANDARD;
    return platform->PutWorkItem(queue, this, nullptr);
}

void ByteStreamReadTask::Abandon() {
    // The result holds the task, which holds the result: the cycle ends here.
    result.Reset();
    followedStream.Reset();
    core.reset();
}

void ByteStreamReadTask::Fail(HRESULT hr) {
    core.reset();
    followedStream.Reset();
    Report(hr);
}

HRESULT STDMETHODCALLTYPE ByteStreamReadTask::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IMFAsyncCallback) return ReturnInterface(static_cast<IMFAsyncCallback*>(this), out);
    // EndRead asks the result's object for this interface to learn the byte count.
    if (id == IID_IReadCompletion) return ReturnInterface(static_cast<IReadCompletion*>(this), out);
    return ComObjectBase::OwnQueryInterface(id, out);
}

// E_NOTIMPL tells Media Foundation to use its default behaviour for the callback.
HRESULT STDMETHODCALLTYPE ByteStreamReadTask::GetParameters(DWORD*, DWORD*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ByteStreamReadTask::Invoke(IMFAsyncResult*) {
    const uint64_t at = followed != nullptr ? followed->TurnStart(*this) : position;
    ULONG done = 0;
    const HRESULT hr = JoinedByteStream::ReadAt(*core, at, buffer, length, &done);
    count = done;
    core.reset();
    if (followed == nullptr) {
        Report(hr);
        return S_OK;
    }
    // The stream's position moves, and the turn goes on, before the reader
    // hears of the read: its callback may read again and wait for the turn.
    followed->TurnEnded(at, SUCCEEDED(hr) ? done : 0, movesAtBegin);
    followed->PassTurn();
    followedStream.Reset();
    Report(hr);
    return S_OK;
}

void ByteStreamReadTask::Report(HRESULT hr) {
    ComPointer<IMFAsyncResult> report(std::move(result));
    if (report) {
        report->SetStatus(hr);
        platform->InvokeCallback(report.Get());
    }
}

}  // namespace qm
