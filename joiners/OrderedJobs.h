// Jobs 0 .. count - 1, each run once, on up to inFlight threads of their own:
// claimed in increasing order and no more than inFlight past the one the
// caller waits for, so that few finished ones wait to be used. The caller
// takes them in increasing order with WaitFor; a job no thread has claimed
// yet runs there, on the caller's thread. With inFlight 1, or where no thread
// can be started, every job runs on the caller's thread as it comes to it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/WorkerThread.h"

namespace qm {

class OrderedJobs {
public:
    // Must not throw; it may run on any of the threads.
    using Job = void (*)(void* context, size_t index);

    OrderedJobs(size_t count, int inFlight, Job job, void* context);
    // The jobs in progress are let finish; those not begun never run.
    ~OrderedJobs();
    OrderedJobs(const OrderedJobs&) = delete;
    OrderedJobs& operator=(const OrderedJobs&) = delete;

    // Returns once job i has run (running it here when no thread has
    // claimed it). Called for increasing i; jobs passed over still run.
    void WaitFor(size_t i);
    size_t Threads() const { return threads.size(); }

private:
    static void Run(void* self);
    void Work();

    const Job job;
    void* const context;
    const size_t limit;

    CriticalSection lock;  // guards everything below
    // room: set while a thread may claim the next job, or on stop; ready:
    // set when a job finished since the waiter last looked.
    std::unique_ptr<Event> room;
    std::unique_ptr<Event> ready;
    std::vector<char> done;
    size_t next = 0;     // the first job nobody has claimed
    size_t waited = 0;   // the job the caller waits for or will ask next
    size_t running = 0;  // jobs running on the threads
    bool stopping = false;

    std::vector<std::unique_ptr<WorkerThread>> threads;
};

}  // namespace qm
