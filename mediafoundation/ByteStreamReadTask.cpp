/*
 * Carries one read from the thread that asks for it to a work queue thread and back. Queue packs
 * the position, buffer and length into a task and hands it to the platform; Invoke later does the
 * read through JoinedByteStream::ReadAt, stores the byte count and signals the reader's result.
 * EndRead then fetches the count from the task through IReadCompletion.
 */
#include "mediafoundation/ByteStreamReadTask.h"

#include <new>
#include <utility>

#include "mediafoundation/JoinedByteStream.h"

namespace qm {

ByteStreamReadTask::ByteStreamReadTask(std::shared_ptr<const MfPlatform> mf, std::shared_ptr<SegmentSourceCore> source,
                                       uint64_t at, BYTE* target, ULONG bytes)
    : ComObjectBase(nullptr),
      platform(std::move(mf)),
      core(std::move(source)),
      position(at),
      buffer(target),
      length(bytes) {}

HRESULT ByteStreamReadTask::Queue(std::shared_ptr<const MfPlatform> platform, std::shared_ptr<SegmentSourceCore> core,
                                  uint64_t position, BYTE* buffer, ULONG length, IMFAsyncCallback* callback,
                                  IUnknown* state) {
    ByteStreamReadTask* created =
        new (std::nothrow) ByteStreamReadTask(std::move(platform), std::move(core), position, buffer, length);
    if (created == nullptr) return E_OUTOFMEMORY;
    ComPointer<IUnknown> task = ComPointer<IUnknown>::Share(created->NonDelegatingUnknown());
    // The platform pointer is reached through the task because the parameter was moved from above.
    return created->platform->QueueWork(task.Get(), created, callback, state, &created->result);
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
    ULONG done = 0;
    HRESULT hr = JoinedByteStream::ReadAt(*core, position, buffer, length, &done);
    // Stored before the callback is invoked, since the reader may call EndRead from inside it.
    count = done;
    core.reset();
    // Moving the result out breaks the cycle in which task and result hold each other; otherwise
    // neither would be freed.
    ComPointer<IMFAsyncResult> report(std::move(result));
    if (report) {
        report->SetStatus(hr);
        platform->InvokeCallback(report.Get());
    }
    // A failed read is reported through the result's status, not here.
    return S_OK;
}

}  // namespace qm
