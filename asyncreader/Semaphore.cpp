/*
 * Owns a kernel semaphore and tests its handle before each call, so one that could not be created
 * answers false.
 */
#include "asyncreader/Semaphore.h"

namespace qm {

Semaphore::Semaphore(LONG initialCount, LONG maximumCount)
    : handle(CreateSemaphoreW(nullptr, initialCount, maximumCount, nullptr)) {}

bool Semaphore::Release(LONG count) { return handle && ReleaseSemaphore(handle.Get(), count, nullptr) != FALSE; }

bool Semaphore::Wait() { return handle && WaitForSingleObject(handle.Get(), INFINITE) == WAIT_OBJECT_0; }

}  // namespace qm
