#include "core/AsyncIoEngine.h"

#include <cstdint>
#include <iterator>
#include <new>

#include "platform/Bracket.h"
#include "platform/ResourceFaults.h"

namespace qm {

namespace {

// Lets go of a held lock for a wait and takes it back afterwards.
using ScopedUnlock = Bracket<CriticalSection, &CriticalSection::Leave, &CriticalSection::Enter>;

}  // namespace

AsyncIoEngine::AsyncIoEngine(ByteStream& source) : stream(source) {
    eventsReady = requestsPending.IsCreated() && completionsReady.IsCreated() && inFlightDrained.IsCreated() &&
                  workerStop.IsCreated();
}

AsyncIoEngine::~AsyncIoEngine() {
    BeginFlush();
    StopWorker();
}

bool AsyncIoEngine::IsStreamAligned(LONGLONG value) {
    int32_t alignment = stream.Alignment();
    if (alignment <= 1) return true;
    return (static_cast<uint32_t>(value) & static_cast<uint32_t>(alignment - 1)) == 0;
}

bool AsyncIoEngine::IsStreamAligned(const BYTE* address) {
    int32_t alignment = stream.Alignment();
    if (alignment <= 1) return true;
    return (reinterpret_cast<uintptr_t>(address) & static_cast<uintptr_t>(alignment - 1)) == 0;
}

HRESULT AsyncIoEngine::Request(LONGLONG position, LONG length, BOOL aligned, BYTE* buffer, IMediaSample* context,
                               DWORD_PTR user) {
    // A negative length would reach the stream as a huge unsigned count.
    if (length < 0) return E_INVALIDARG;
    if (!buffer && length > 0) return E_POINTER;
    if (aligned && (!IsStreamAligned(position) || !IsStreamAligned(length) || !IsStreamAligned(buffer)))
        return VFW_E_BADALIGN;
    // Nothing there to read: the caller learns it now rather than from a
    // completion that delivers nothing.
    if (AtOrPastStreamEnd(position)) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    // Without its events the engine could neither wake its worker nor be
    // waited on; refusing here keeps every wait from hanging.
    if (!eventsReady || fault::FailRequestRecord()) return E_OUTOFMEMORY;
    AsyncRequest request;
    request.Prepare(this, &stream, position, length, aligned, buffer, context, user);
    return QueueRequest(request);
}

HRESULT AsyncIoEngine::QueueRequest(const AsyncRequest& request) {
    ScopedLock hold(listLock);
    if (flushing) return VFW_E_WRONG_STATE;
    if (!AppendRecord()) return E_OUTOFMEMORY;
    pendingList.back() = request;
    // A caller that collects its reads serves them in WaitForNext: waking
    // the worker for each would cost a wake-up and a switch per read. One
    // blocked in WaitForNext cannot serve this one, so the worker must.
    if (!callerServes || blockedWaiters > 0) requestsPending.Signal();
    HRESULT hr = EnsureWorker();
    if (FAILED(hr)) {
        // Withdrawn: nothing may read it afterwards.
        RetireRecord(pendingList, std::prev(pendingList.end()));
        if (pendingList.empty()) requestsPending.ClearSignal();
    }
    return hr;
}

bool AsyncIoEngine::AppendRecord() {
    if (spareList.empty()) {
        try {
            spareList.emplace_back();
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    pendingList.splice(pendingList.end(), spareList, spareList.begin());
    return true;
}

void AsyncIoEngine::RetireRecord(RequestQueue& list, RequestPosition node) {
    // The spares are taken from the front: the record used last is the one
    // most likely still in the cache.
    if (spareList.size() < kSpareRecords)
        spareList.splice(spareList.begin(), list, node);
    else
        list.erase(node);
}

HRESULT AsyncIoEngine::EnsureWorker() {
    if (workerThread.IsStarted()) return S_OK;
    workerStop.ClearSignal();
    return workerThread.Start(&AsyncIoEngine::WorkerMain, this);
}

void AsyncIoEngine::WorkerMain(void* argument) {
    auto* engine = static_cast<AsyncIoEngine*>(argument);
    // The stop event comes first so that it wins when both are set.
    while (WaitForEither(engine->workerStop, engine->requestsPending) == 1) engine->ServePending();
}

void AsyncIoEngine::ServePending() {
    for (;;) {
        RequestPosition node;
        {
            ScopedLock hold(listLock);
            // Another thread is serving: it re-signals on its way out if the
            // rest is left to the worker.
            if (serving) {
                requestsPending.ClearSignal();
                return;
            }
            if (!StartServing(&node)) return;
        }
        node->Perform();
        {
            ScopedLock hold(listLock);
            FinishServing(node);
        }
    }
}

bool AsyncIoEngine::StartServing(RequestPosition* node) {
    if (!TakePending(node)) return false;
    serving = true;
    ++inFlightCount;
    return true;
}

void AsyncIoEngine::FinishServing(RequestPosition node) {
    PostCompleted(node);
    serving = false;
    --inFlightCount;
    if (inFlightCount == 0 && drainWaiters > 0) inFlightDrained.Signal();
    if ((!callerServes || blockedWaiters > 0) && !pendingList.empty()) requestsPending.Signal();
}

bool AsyncIoEngine::TakePending(RequestPosition* node) {
    bool taken = !pendingList.empty();
    if (taken) {
        *node = pendingList.begin();
        inFlightList.splice(inFlightList.end(), pendingList, *node);
    }
    if (pendingList.empty()) requestsPending.ClearSignal();
    return taken;
}

void AsyncIoEngine::PostCompleted(RequestPosition node) {
    completedList.splice(completedList.end(), inFlightList, node);
    completionsReady.Signal();
}

bool AsyncIoEngine::FlushHandsBackAtOnce() const { return flushing && drainWaiters == 0; }

bool AsyncIoEngine::TakeCompleted(AsyncRequest* taken) {
    if (completedList.empty()) return false;
    // The record is copied out and its node kept for the next Request.
    // The event is cleared only by a waiter about to block: clearing it here
    // and setting it again for the next completion would cost two system
    // calls a read.
    *taken = completedList.front();
    RetireRecord(completedList, completedList.begin());
    return true;
}

bool AsyncIoEngine::EndsAtStreamEnd(const AsyncRequest& request) {
    if (!request.positioned || request.position < 0) return false;
    // A followed recording's end is where it was when the read stopped.
    if (stream.Followed()) return true;
    LONGLONG size = stream.Size(nullptr);
    // Compared without adding, so no position can overflow.
    return request.position <= size && size - request.position == request.length;
}

bool AsyncIoEngine::AtOrPastStreamEnd(LONGLONG position) {
    // While the recording grows no position is past its end for good: the
    // read waits for the bytes a while.
    return !stream.Growing() && position >= stream.Size(nullptr);
}

HRESULT AsyncIoEngine::WaitForNext(DWORD timeoutMs, IMediaSample** context, DWORD_PTR* user, LONG* actual) {
    if (!context || !user || !actual) return E_POINTER;
    *context = nullptr;
    AsyncRequest request;
    {
        ScopedLock hold(listLock);
        HRESULT hr = NextCompleted(timeoutMs, &request);
        if (hr != S_OK) return hr;
    }
    HRESULT outcome = request.result;
    // A positioned short read is whole when it stopped at the end.
    if (outcome == S_FALSE) outcome = EndsAtStreamEnd(request) ? S_OK : E_FAIL;
    *actual = request.length;
    *context = request.context;
    *user = request.user;
    return outcome;
}

HRESULT AsyncIoEngine::NextCompleted(DWORD timeoutMs, AsyncRequest* taken) {
    for (;;) {
        if (TakeCompleted(taken)) return S_OK;
        if (FlushHandsBackAtOnce()) return VFW_E_WRONG_STATE;
        // A caller that polls does not wait for a read: the worker takes the rest.
        if (timeoutMs == 0) {
            if (callerServes && !pendingList.empty()) requestsPending.Signal();
            callerServes = false;
            return VFW_E_TIMEOUT;
        }
        // The oldest request nobody has started is read here, on the
        // caller's thread, instead of waking the worker for it and waiting
        // to be woken in turn. One thread serves at a time, in queue order,
        // so completions keep the order of the requests.
        if (!flushing && !serving) {
            RequestPosition node;
            if (StartServing(&node)) {
                callerServes = true;
                {
                    ScopedUnlock release(listLock);
                    node->Perform();
                }
                FinishServing(node);
                continue;
            }
        }
        completionsReady.ClearSignal();
        ++blockedWaiters;
        // Requests queued before this wait are the worker's now.
        if (!pendingList.empty()) requestsPending.Signal();
        BOOL signalled;
        {
            ScopedUnlock release(listLock);
            signalled = completionsReady.Wait(timeoutMs);
        }
        --blockedWaiters;
        if (!signalled) return VFW_E_TIMEOUT;
    }
}

HRESULT AsyncIoEngine::SyncReadAligned(LONGLONG position, LONG length, BYTE* buffer, LONG* actual,
                                       IMediaSample* context) {
    if (!actual) return E_POINTER;
    if (length < 0) return E_INVALIDARG;
    if (!buffer && length > 0) return E_POINTER;
    if (!IsStreamAligned(position) || !IsStreamAligned(length) || !IsStreamAligned(buffer)) return VFW_E_BADALIGN;
    if (AtOrPastStreamEnd(position)) {
        *actual = 0;
        return S_OK;
    }
    AsyncRequest request;
    request.Prepare(this, &stream, position, length, TRUE, buffer, context, 0);
    HRESULT hr = ShortReadOutcome(request, request.Perform());
    *actual = request.length;
    return hr;
}

HRESULT AsyncIoEngine::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    if (length < 0) return E_INVALIDARG;
    if (!buffer && length > 0) return E_POINTER;
    // Unlike SyncReadAligned, a read at or past the end is short (S_FALSE).
    const BOOL aligned = IsStreamAligned(position) && IsStreamAligned(length) && IsStreamAligned(buffer);
    AsyncRequest request;
    request.Prepare(this, &stream, position, length, aligned, buffer, nullptr, 0);
    return ShortReadOutcome(request, request.Perform());
}

HRESULT AsyncIoEngine::ShortReadOutcome(const AsyncRequest& request, HRESULT performed) {
    // Short because the stream ended is the end of the file; short anywhere
    // else (a segment cut since the load, a refused position) is a failure,
    // as for a queued read, or a parser would take it for the end.
    if (performed == S_FALSE && !AtOrPastStreamEnd(request.position) && !EndsAtStreamEnd(request)) return E_FAIL;
    return performed;
}

HRESULT AsyncIoEngine::Length(LONGLONG* total, LONGLONG* available) {
    if (!total) return E_POINTER;
    *total = stream.Size(available);
    return stream.Growing() ? VFW_S_ESTIMATED : S_OK;
}

HRESULT AsyncIoEngine::StreamAlignment(LONG* alignment) {
    if (!alignment) return E_POINTER;
    *alignment = stream.Alignment();
    return S_OK;
}

HRESULT AsyncIoEngine::BeginFlush() {
    ScopedLock hold(listLock);
    flushing = TRUE;
    RequestPosition node;
    while (TakePending(&node)) PostCompleted(node);
    if (inFlightCount > 0) {
        ++drainWaiters;
        while (inFlightCount > 0) {
            ScopedUnlock release(listLock);
            inFlightDrained.Wait(kWaitForever);
        }
        --drainWaiters;
        // The event wakes one waiter; pass the wake on to the next flush.
        if (drainWaiters > 0) inFlightDrained.Signal();
    }
    completionsReady.Signal();
    return S_OK;
}

HRESULT AsyncIoEngine::EndFlush() {
    ScopedLock hold(listLock);
    flushing = FALSE;
    // Whoever reads after a flush starts anew: the worker until a caller waits.
    callerServes = false;
    if (!completedList.empty())
        completionsReady.Signal();
    else
        completionsReady.ClearSignal();
    return S_OK;
}

void AsyncIoEngine::StopWorker() {
    workerStop.Signal();
    workerThread.Join();
}

}  // namespace qm
