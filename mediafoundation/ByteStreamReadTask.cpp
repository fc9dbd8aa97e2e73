#include "mediafoundation/ByteStreamReadTask.h"

#include <new>
#include <utility>

#include "mediafoundation/JoinedByteStream.h"

namespace qm {

ByteStreamReadTask::ByteStreamReadTask(std::shared_ptr<const MfPlatform> platform,
                                       std::shared_ptr<SegmentSourceCore> core, uint64_t position, BYTE* buffer,
                                       ULONG length)
    : ComObjectBase("ByteStreamReadTask", nullptr),
      platform(std::move(platform)),
      core(std::move(core)),
      position(position),
      buffer(buffer),
      length(length) {}

HRESULT ByteStreamReadTask::Queue(std::shared_ptr<const MfPlatform> platform,
                                  std::shared_ptr<SegmentSourceCore> core, uint64_t position, BYTE* buffer,
                                  ULONG length, IMFAsyncCallback* callback, IUnknown* state) {
    ByteStreamReadTask* created =
        new (std::nothrow) ByteStreamReadTask(std::move(platform), std::move(core), position, buffer, length);
    if (created == nullptr) return E_OUTOFMEMORY;
    ComPointer<IUnknown> task = ComPointer<IUnknown>::Share(created->NonDelegatingUnknown());
    HRESULT hr = created->platform->CreateAsyncResult(task.Get(), callback, state, created->result.Receive());
    if (SUCCEEDED(hr))
        hr = created->platform->PutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD,
                                            static_cast<IMFAsyncCallback*>(created), nullptr);
    // Not queued: nothing will report the result, so the task gives it up now.
    if (FAILED(hr)) created->result.Reset();
    return hr;
}

HRESULT STDMETHODCALLTYPE ByteStreamReadTask::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IMFAsyncCallback) return ReturnInterface(static_cast<IMFAsyncCallback*>(this), out);
    if (id == IID_IReadCompletion) return ReturnInterface(static_cast<IReadCompletion*>(this), out);
    return ComObjectBase::OwnQueryInterface(id, out);
}

HRESULT STDMETHODCALLTYPE ByteStreamReadTask::GetParameters(DWORD*, DWORD*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ByteStreamReadTask::Invoke(IMFAsyncResult*) {
    ULONG done = 0;
    HRESULT hr = JoinedByteStream::ReadAt(*core, position, buffer, length, &done);
    count = done;
    core.reset();
    ComPointer<IMFAsyncResult> report(std::move(result));
    if (report) {
        report->SetStatus(hr);
        platform->InvokeCallback(report.Get());
    }
    return S_OK;
}

}  // namespace qm
