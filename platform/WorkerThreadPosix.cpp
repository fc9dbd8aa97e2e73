/*
 * Runs the entry on a std::thread and turns the exceptions of a failed start into HRESULTs.
 * Whether the thread is joinable is the only state, so Join may be called again or before any
 * Start.
 */
#include "platform/WorkerThread.h"

#include <new>
#include <system_error>

#include "platform/ResourceFaults.h"

namespace qm {

namespace {
// ERROR_NOT_ENOUGH_MEMORY: what a thread that cannot be had reports on Windows.
constexpr uint32_t kNoResources = 8;
}  // namespace

WorkerThread::~WorkerThread() { Join(); }

HRESULT WorkerThread::Start(Entry entry, void* argument) {
    // A thread whose entry has returned stays joinable until Join; assigning over it would end the
    // process.
    if (thread.joinable()) return E_UNEXPECTED;
    if (fault::FailThreadStart()) return HRESULT_FROM_WIN32(kNoResources);
    try {
        thread = std::thread(entry, argument);
    } catch (const std::system_error&) {
        return HRESULT_FROM_WIN32(kNoResources);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

bool WorkerThread::IsStarted() const { return thread.joinable(); }

void WorkerThread::Join() {
    if (thread.joinable()) thread.join();
}

}  // namespace qm
