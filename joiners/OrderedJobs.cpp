/*
 * Runs numbered jobs ahead of a caller that takes them in order, with all claims made by advancing
 * next under one lock. A worker claims one job, runs it with the lock released, then marks it done
 * and signals ready. WaitFor moves the window on by raising waited, then either waits for a job
 * already claimed or claims and runs it itself.
 */
#include "joiners/OrderedJobs.h"

#include <algorithm>
#include <new>

#include "platform/WaitUnlocked.h"
#include "joiners/SegmentOpener.h"

namespace qm {

OrderedJobs::OrderedJobs(size_t count, int inFlight, Job work, void* workContext)
    : job(work),
      context(workContext),
      limit(static_cast<size_t>(std::clamp(inFlight, 1, SegmentOpener::kMostFilesInFlight))),
      done(count, 0) {
    if (limit <= 1 || count <= 1) return;
    room.reset(new (std::nothrow) Event(TRUE));
    ready.reset(new (std::nothrow) Event(TRUE));
    // Returning without threads is a working state: next then moves only in WaitFor, which runs
    // the jobs itself and never reaches the wait on ready.
    if (!room || !ready || !room->IsCreated() || !ready->IsCreated()) return;
    room->Signal();
    const size_t wanted = std::min(limit, count);
    for (size_t t = 0; t < wanted; ++t) {
        std::unique_ptr<WorkerThread> thread(new (std::nothrow) WorkerThread);
        if (!thread || thread->Start(&OrderedJobs::Run, this) != S_OK) break;
        threads.push_back(std::move(thread));
    }
}

OrderedJobs::~OrderedJobs() {
    lock.Enter();
    stopping = true;
    if (room) room->Signal();
    lock.Leave();
    for (auto& thread : threads) thread->Join();
}

void OrderedJobs::Run(void* self) { static_cast<OrderedJobs*>(self)->Work(); }

void OrderedJobs::Work() {
    lock.Enter();
    while (!stopping) {
        // With limit 4 and waited 2, jobs up to 5 may be claimed; job 6 must wait until waited
        // reaches 3.
        if (next >= done.size() || next >= waited + limit) {
            WaitUnlocked(lock, *room);
            continue;
        }
        const size_t i = next++;
        ++running;
        lock.Leave();
        job(context, i);
        lock.Enter();
        --running;
        done[i] = 1;
        ready->Signal();
    }
    lock.Leave();
}

void OrderedJobs::WaitFor(size_t i) {
    if (i >= done.size()) return;
    lock.Enter();
    waited = std::max(waited, i);
    if (room) room->Signal();
    if (i >= next) {
        // Nobody has come to it (nor to those before it that are not done).
        const size_t from = next;
        // Claimed before the lock is released, so no worker can take these jobs too.
        next = i + 1;
        lock.Leave();
        for (size_t j = from; j <= i; ++j) job(context, j);
        lock.Enter();
        for (size_t j = from; j <= i; ++j) done[j] = 1;
        lock.Leave();
        return;
    }
    while (!done[i]) {
        WaitUnlocked(lock, *ready);
    }
    lock.Leave();
}

}  // namespace qm
