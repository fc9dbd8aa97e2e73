// One queued read of a JoinedByteStream: carried out on a Media Foundation
// work queue thread, then reported to the reader's callback through the
// result it was begun with. The result carries the task, for EndRead.
#pragma once

#include <mfidl.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/SegmentSourceCore.h"
#include "framework/ComObjectBase.h"
#include "framework/ComPointer.h"
#include "mediafoundation/MediaFoundationGuids.h"
#include "mediafoundation/MfPlatform.h"

namespace qm {

class JoinedByteStream;

class ByteStreamReadTask final : public ComObjectBase, public IMFAsyncCallback, public IReadCompletion {
public:
    // Makes the read of length bytes at position into buffer, not yet
    // queued; the callback hears of it once done. The task keeps the core
    // open until then. A read of a followed recording also keeps its stream,
    // which gives it its start when it runs and hears what it got before the
    // callback does (see JoinedByteStream::BeginRead).
    static HRESULT Create(std::shared_ptr<const MfPlatform> platform, std::shared_ptr<SegmentSourceCore> core,
                          uint64_t position, BYTE* buffer, ULONG length, IMFAsyncCallback* callback, IUnknown* state,
                          JoinedByteStream* followed, ComPointer<ByteStreamReadTask>* task);
    // Puts the read on the work queue. On failure the read is still the
    // caller's, to Abandon (nobody hears of it) or Fail (the callback does).
    HRESULT Queue();
    void Abandon();
    void Fail(HRESULT hr);

    QM_DELEGATING_UNKNOWN
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;

    HRESULT STDMETHODCALLTYPE GetParameters(DWORD* flags, DWORD* queue) override;
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* workItem) override;
    ULONG STDMETHODCALLTYPE BytesRead() override { return count; }

    // Of a followed read, kept by its stream: the start (when not chained),
    // whether it starts where the read before it ends, and the stream's
    // count of positionings when it was begun.
    uint64_t position;
    bool chained = false;
    uint64_t movesAtBegin = 0;

private:
    ByteStreamReadTask(std::shared_ptr<const MfPlatform> platform, std::shared_ptr<SegmentSourceCore> core,
                       uint64_t position, BYTE* buffer, ULONG length, JoinedByteStream* followed);
    void Report(HRESULT hr);

    std::shared_ptr<const MfPlatform> platform;
    std::shared_ptr<SegmentSourceCore> core;  // released once the read is done
    BYTE* buffer;
    ULONG length;
    JoinedByteStream* followed;           // null unless followed; held by followedStream
    ComPointer<IUnknown> followedStream;  // released once the read is done
    // Written by the work queue's thread, read by the caller's once told.
    std::atomic<ULONG> count{0};
    // The reader's result, which holds the task: given up once reported.
    ComPointer<IMFAsyncResult> result;
};

}  // namespace qm
