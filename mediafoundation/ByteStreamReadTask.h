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

class ByteStreamReadTask final : public ComObjectBase, public IMFAsyncCallback, public IReadCompletion {
public:
    // Queues the read of length bytes at position into buffer; the callback
    // hears of it once done. The task keeps the core open until then.
    static HRESULT Queue(std::shared_ptr<const MfPlatform> platform, std::shared_ptr<SegmentSourceCore> core,
                         uint64_t position, BYTE* buffer, ULONG length, IMFAsyncCallback* callback, IUnknown* state);

    QM_DELEGATING_UNKNOWN
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;

    HRESULT STDMETHODCALLTYPE GetParameters(DWORD* flags, DWORD* queue) override;
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* workItem) override;
    ULONG STDMETHODCALLTYPE BytesRead() override { return count; }
    void STDMETHODCALLTYPE Range(uint64_t* start, ULONG* asked) override {
        *start = position;
        *asked = length;
    }

private:
    ByteStreamReadTask(std::shared_ptr<const MfPlatform> platform, std::shared_ptr<SegmentSourceCore> core,
                       uint64_t position, BYTE* buffer, ULONG length);

    std::shared_ptr<const MfPlatform> platform;
    std::shared_ptr<SegmentSourceCore> core;  // released once the read is done
    uint64_t position;
    BYTE* buffer;
    ULONG length;
    // Written by the work queue's thread, read by the caller's once told.
    std::atomic<ULONG> count{0};
    // The reader's result, which holds the task: given up once reported.
    ComPointer<IMFAsyncResult> result;
};

}  // namespace qm
