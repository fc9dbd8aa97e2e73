/*
 * Wraps a Win32 event whose handle may be missing. After a failed creation, signalling and
 * clearing do nothing, and both waits return their failure value at once instead of blocking.
 */
#include "framework/Event.h"

#include "framework/ResourceFaults.h"

namespace qm {

Event::Event(BOOL manualReset) {
    if (fault::FailEventCreation()) return;
    // Starts unsignalled. With manualReset FALSE, a successful wait also consumes the signal.
    handle = CreateEventA(nullptr, manualReset, FALSE, nullptr);
}

Event::~Event() {
    if (handle) CloseHandle(handle);
}

bool Event::IsCreated() const { return handle != nullptr; }

void Event::Signal() {
    if (handle) SetEvent(handle);
}

void Event::ClearSignal() {
    if (handle) ResetEvent(handle);
}

BOOL Event::Wait(DWORD timeoutMs) {
    if (!handle) return FALSE;
    // A timeout and a failed wait both give FALSE.
    return WaitForSingleObject(handle, timeoutMs) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

int WaitForEither(Event& first, Event& second) {
    if (!first.handle || !second.handle) return -1;
    // Wait-for-any reports the lowest signalled index, so the first wins.
    HANDLE handles[2] = {first.handle, second.handle};
    DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) return 0;
    if (woke == WAIT_OBJECT_0 + 1) return 1;
    return -1;
}

}  // namespace qm
