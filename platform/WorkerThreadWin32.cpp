/*
 * Starts a thread with CreateThread and waits for it on its handle, which stays held after the
 * entry returns, until Join. The entry and its argument travel in a heap block that the new thread
 * takes over.
 */
#include "platform/WorkerThread.h"

#include <new>

#include "platform/ResourceFaults.h"

namespace qm {

namespace {

struct StartInfo {
    WorkerThread::Entry entry;
    void* argument;
};

DWORD WINAPI Trampoline(void* parameter) {
    // Copied and freed before the entry runs, so the block does not last as long as the thread.
    StartInfo info = *static_cast<StartInfo*>(parameter);
    delete static_cast<StartInfo*>(parameter);
    info.entry(info.argument);
    return 0;
}

}  // namespace

WorkerThread::~WorkerThread() { Join(); }

HRESULT WorkerThread::Start(Entry entry, void* argument) {
    if (handle) return E_UNEXPECTED;
    if (fault::FailThreadStart()) return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
    StartInfo* info = new (std::nothrow) StartInfo{entry, argument};
    if (!info) return E_OUTOFMEMORY;
    DWORD id = 0;
    handle.Reset(CreateThread(nullptr, 0, Trampoline, info, 0, &id));
    if (!handle) {
        // Read before the delete, which could change the last error. Without a thread, Trampoline
        // never frees the block, so it is freed here.
        DWORD error = GetLastError();
        delete info;
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    return S_OK;
}

bool WorkerThread::IsStarted() const { return static_cast<bool>(handle); }

void WorkerThread::Join() {
    if (!handle) return;
    WaitForSingleObject(handle.Get(), INFINITE);
    handle.Reset();
}

}  // namespace qm
