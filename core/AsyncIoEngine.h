// Queued and synchronous reads of a ByteStream, the queued ones performed in
// order on one worker thread of the engine's own.
#pragma once

#include "core/AsyncRequest.h"
#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/PointerList.h"
#include "platform/WorkerThread.h"
#include "platform/PlatformTypes.h"
#include "core/ByteStream.h"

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
    HRESULT Request(LONGLONG position, LONG length, BOOL aligned, BYTE* buffer,
                    IMediaSample* context, DWORD_PTR user);

    // Hands back the next completed read in completion order. *context is set
    // to null first. VFW_E_TIMEOUT when nothing completes in time (user and
    // actual then untouched) or for a request flushed before it was read;
    // VFW_E_WRONG_STATE once a flush has nothing more to hand back; S_OK for a
    // read that was full or ended at the end of the stream, E_FAIL for another
    // short read, or the stream's failure. Context, user and actual are
    // written whenever a request comes back.
    HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** context, DWORD_PTR* user,
                        LONG* actual);

    // Reads on the calling thread. VFW_E_BADALIGN (actual untouched) when
    // misaligned; S_OK with actual 0, reading nothing, at or past the end of
    // the stream; otherwise actual = bytes read (the length asked for when
    // the stream failed) and S_OK, S_FALSE for a short read, or the failure.
    HRESULT SyncReadAligned(LONGLONG position, LONG length, BYTE* buffer, LONG* actual,
                            IMediaSample* context);
    // Reads on the calling thread at any alignment: S_OK, S_FALSE when short.
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer);

    // The stream's total size; available may be null. S_OK.
    HRESULT Length(LONGLONG* total, LONGLONG* available);
    HRESULT StreamAlignment(LONG* alignment);

    // Moves every pending request to the completed ones unread and waits for
    // the one being read. Until EndFlush, Request is refused. S_OK.
    HRESULT BeginFlush();
    HRESULT EndFlush();

private:
    bool IsStreamAligned(LONGLONG value);
    bool IsStreamAligned(const BYTE* address);
    HRESULT QueueRequest(AsyncRequest* request);
    HRESULT EnsureWorker();
    static void WorkerMain(void* engine);
    void ServePending();
    // Takes the oldest pending request for reading (null when none is);
    // FinishServing posts it. Both with listLock held.
    ListPosition StartServing();
    void FinishServing(ListPosition node);
    // The next completed request, serving or waiting for one; with listLock held.
    HRESULT NextCompleted(DWORD timeoutMs, AsyncRequest** taken);
    ListPosition TakePending();
    void PostCompleted(ListPosition node);
    AsyncRequest* TakeCompleted();
    void StopWorker();
    bool FlushHandsBackAtOnce() const;
    bool EndsAtStreamEnd(const AsyncRequest& request);
    bool AtOrPastStreamEnd(LONGLONG position);

    ByteStream& stream;
    CriticalSection listLock;
    PointerList pendingList;
    // The requests being read. Each accepted request keeps the list node it
    // got in Request: it moves from list to list, so nothing after Request
    // allocates and no completed request can be dropped for lack of memory.
    PointerList inFlightList;
    PointerList completedList;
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
