// An unnamed Win32 semaphore that callers wait on until it is released.
#pragma once

#include "platform/KernelHandle.h"
#include "platform/PlatformTypes.h"

namespace qm {

class Semaphore {
public:
    Semaphore(LONG initialCount, LONG maximumCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // FALSE when the system could not create it.
    bool IsValid() const { return static_cast<bool>(handle); }
    // Raises the count by count; FALSE when that would pass the maximum.
    bool Release(LONG count);
    // Waits without time limit; FALSE when the wait fails.
    bool Wait();

private:
    KernelHandle handle;
};

}  // namespace qm
