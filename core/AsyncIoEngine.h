// Queued and synchronous reads of a ByteStream, the queued ones performed in
// order on one worker thread of the engine's own.
#pragma once

#include <cstddef>
#include <list>

#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/NodeAllocator.h"
#include "platform/PlatformTypes.h"
#include "platform/WorkerThread.h"
#include "core/AsyncRequest.h"
#include "core/ByteStream.h"
#include "core/LockOrder.h"

namespace qm {

class AsyncIoEngine {
public:
    // The stream is not owned and must outlive the engine.
    explicit AsyncIoEngine(ByteStream& stream);
    // Flushes, waits for the read in progress, ends the worker and frees
    // every record still held. The callers' samples and buffers are not touched.
    ~AsyncIoEngine();
    AsyncIoEngine(const AsyncIoEngine&) = delete;
    AsyncIoEngine& operator=(const AsyncIoEngine&) = delete;

    // Queues a read. S_OK; VFW_E_BADALIGN (aligned TRUE and position, length
    // or buffer misaligned); HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), queueing
    // nothing, for a position at or past the end of the stream;
    // VFW_E_WRONG_STATE while flushing; E_OUTOFMEMORY;
    // E_INVALIDARG for a negative length; E_POINTER for a null buffer with a
    // nonzero length; the HRESULT of a failed worker start.
    HRESULT Request(LONGLONG position, LONG length, BOOL aligned, BYTE* buffer, IMediaSample* context, DWORD_PTR user);

    // Hands back the next completed read in completion order. *context is set
    // to null first. VFW_E_TIMEOUT when nothing completes in time (user and
    // actual then untouched) or for a request flushed before it was read;
    // VFW_E_WRONG_STATE once a flush has nothing more to hand back; S_OK for a
    // read that was full or ended at the end of the stream, E_FAIL for another
    // short read, or the stream's failure. Context, user and actual are
    // written whenever a request comes back.
    HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** context, DWORD_PTR* user, LONG* actual);

    // Reads on the calling thread. VFW_E_BADALIGN (actual untouched) when
    // misaligned; S_OK with actual 0, reading nothing, at or past the end of
    // the stream; otherwise actual = bytes read (the length asked for when
    // the stream failed) and S_OK, S_FALSE for a read that the end of the
    // stream cut short, E_FAIL for another short read, or the failure.
    HRESULT SyncReadAligned(LONGLONG position, LONG length, BYTE* buffer, LONG* actual, IMediaSample* context);
    // Reads on the calling thread at any alignment: S_OK; S_FALSE when the
    // end of the stream cuts it short (or it starts at or past the end),
    // E_FAIL when it ends early anywhere else, or the failure.
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer);

    // The stream's total size; available may be null. S_OK.
    HRESULT Length(LONGLONG* total, LONGLONG* available);
    HRESULT StreamAlignment(LONG* alignment);

    // Moves every pending request to the completed ones unread and waits for
    // the one being read. Until EndFlush, Request is refused. S_OK.
    HRESULT BeginFlush();
    HRESULT EndFlush();

private:
    using RequestQueue = std::list<AsyncRequest, NodeAllocator<AsyncRequest>>;
    using RequestPosition = RequestQueue::iterator;
    // Records WaitForNext has handed back, kept for the next requests.
    static constexpr std::size_t kSpareRecords = 10;

    // Entry points that touch the lists (QueueRequest, ServePending,
    // WaitForNext, BeginFlush, EndFlush) take listLock once and call the
    // helpers below with it held; the lock is re-entrant, but no helper
    // relies on that.

    // Without listLock: these read only the stream or the worker.
    bool IsStreamAligned(LONGLONG value);
    bool IsStreamAligned(const BYTE* address);
    bool EndsAtStreamEnd(const AsyncRequest& request);
    bool AtOrPastStreamEnd(LONGLONG position);
    // A synchronous read's result: S_FALSE only when the end of the stream cut it short.
    HRESULT ShortReadOutcome(const AsyncRequest& request, HRESULT performed);
    static void WorkerMain(void* engine);
    void StopWorker();
    // Take listLock themselves, letting go of it around each read.
    HRESULT QueueRequest(const AsyncRequest& request);
    void ServePending();

    // With listLock held; none of them takes it.
    // Appends a record to the pending list, a spare one when there is one;
    // false when none could be allocated.
    bool AppendRecord();
    // Keeps a record that is done with for a later Request, or frees it.
    void RetireRecord(RequestQueue& list, RequestPosition node);
    HRESULT EnsureWorker();
    // Takes the oldest pending request for reading (false when none is);
    // FinishServing posts it.
    bool StartServing(RequestPosition* node);
    void FinishServing(RequestPosition node);
    // Takes the next completed request (S_OK only then), serving or waiting
    // for one; lets go of the lock only around a read or a wait.
    HRESULT NextCompleted(DWORD timeoutMs, AsyncRequest* taken);
    bool TakePending(RequestPosition* node);
    void PostCompleted(RequestPosition node);
    bool TakeCompleted(AsyncRequest* taken);
    bool FlushHandsBackAtOnce() const;

    ByteStream& stream;
    CriticalSection listLock{kEngineListLock};
    RequestQueue pendingList;
    // The requests being read. Each accepted request keeps the list node it
    // got in Request: it is spliced from list to list, so nothing after
    // Request allocates and no completed request can be dropped for lack of
    // memory.
    RequestQueue inFlightList;
    RequestQueue completedList;
    RequestQueue spareList;
    Event requestsPending{TRUE};
    Event completionsReady{TRUE};
    Event inFlightDrained{FALSE};
    Event workerStop{TRUE};
    bool eventsReady;
    BOOL flushing = FALSE;
    // How many BeginFlush calls wait for the read in progress; more than one
    // thread may flush at once, and each must be woken.
    LONG drainWaiters = 0;
    LONG inFlightCount = 0;
    // A thread is reading a queued request; there is at most one.
    bool serving = false;
    // The last collector served its own reads, so Request leaves the worker
    // asleep; cleared by a poll (a timeout of 0) and by EndFlush.
    bool callerServes = false;
    // WaitForNext calls blocked on completionsReady.
    LONG blockedWaiters = 0;
    WorkerThread workerThread;
};

}  // namespace qm
