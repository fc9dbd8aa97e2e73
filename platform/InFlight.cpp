/*
 * Hands out indices from one atomic counter to the calling thread and its helpers, so a slow item
 * holds up only the thread that took it. The work runs on several threads at once and must allow
 * for that.
 */
#include "platform/InFlight.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "platform/WorkerThread.h"

namespace qm {

namespace {
struct Shared {
    std::atomic<size_t> next{0};
    size_t count = 0;
    const std::function<void(size_t)>* work = nullptr;

    void Run() {
        // Each thread's last fetch goes past the end: 3 items on 2 threads leave the counter at 5.
        for (size_t i; (i = next.fetch_add(1)) < count;) (*work)(i);
    }
    static void Entry(void* self) { static_cast<Shared*>(self)->Run(); }
};
}  // namespace

void RunInFlight(size_t count, int threads, const std::function<void(size_t)>& work) {
    Shared shared;
    shared.count = count;
    shared.work = &work;
    const size_t wanted = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), count);
    std::vector<std::unique_ptr<WorkerThread>> started;
    for (size_t t = 1; t < wanted; ++t) {
        std::unique_ptr<WorkerThread> thread(new (std::nothrow) WorkerThread);
        if (!thread || thread->Start(&Shared::Entry, &shared) != S_OK) break;
        started.push_back(std::move(thread));
    }
    shared.Run();
    // The helpers use shared on this stack, so they must end before the return.
    for (auto& thread : started) thread->Join();
}

}  // namespace qm
