#include "asyncreader/Semaphore.h"

namespace qm {

Semaphore::Semaphore(LONG initialCount, LONG maximumCount)
    : handle(CreateSemaphoreW(nullptr, initialCount, maximumCount, nullptr)) {}

Semaphore::~Semaphore() {
    if (handle != nullptr) CloseHandle(handle);
}

bool Semaphore::Release(LONG count) {
    return handle != nullptr && ReleaseSemaphore(handle, count, nullptr) != FALSE;
}

bool Semaphore::Wait() {
    return handle != nullptr && WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0;
}

}  // namespace qm
