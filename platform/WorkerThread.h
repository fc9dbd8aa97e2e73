// One thread of our own, started on demand and joined by its owner.
#pragma once

#include "platform/PlatformTypes.h"

#ifdef _WIN32
#include "platform/KernelHandle.h"
#else
#include <thread>
#endif

namespace qm {

class WorkerThread {
public:
    using Entry = void (*)(void* argument);

    WorkerThread() = default;
    // Joins a thread still running: the thread's owner must have told it to end.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts entry(argument) at once. S_OK, or the HRESULT of the platform's
    // error; a thread already started is an E_UNEXPECTED.
    HRESULT Start(Entry entry, void* argument);
    bool IsStarted() const;
    // Waits without time limit for the thread to end and lets go of it.
    void Join();

private:
#ifdef _WIN32
    KernelHandle handle;
#else
    std::thread thread;
#endif
};

}  // namespace qm
