/*
 * Waits on a wake event and one change handle for each watched folder, all in a single call. A
 * folder that cannot be watched turns notifies off for good, yet the handles already held still
 * end a wait.
 */
#include "platform/FolderChanges.h"

#include <algorithm>

#include "platform/WidePath.h"

namespace qm {

// The event resets itself when a Wait takes it; set while nobody waits, it stays set for the next
// one.
FolderChanges::FolderChanges() : wake(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

FolderChanges::~FolderChanges() = default;

bool FolderChanges::Watch(const std::string& folder) {
    const std::string name = folder.empty() ? "." : folder;
    if (std::find(folders.begin(), folders.end(), name) != folders.end()) return notifies;
    folders.push_back(name);
    std::wstring wide;
    // Size changes are told late on Windows (when a writer's handle is
    // flushed), so Wait's bound still matters there.
    constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
    // The one added keeps a slot for the wake event: with a maximum of 64 handles, at most 63 are
    // watches.
    if (WideOfUtf8(name, &wide) && watches.size() + 1 < MAXIMUM_WAIT_OBJECTS) {
        WatchHandle watch(FindFirstChangeNotificationW(wide.c_str(), FALSE, kChanges));
        if (watch) {
            watches.push_back(std::move(watch));
            return notifies;
        }
    }
    notifies = false;
    return false;
}

FolderChanges::Waited FolderChanges::Wait(int milliseconds) {
    std::vector<HANDLE> handles;
    // The wake event goes first because the lowest signalled index is reported, and index 0 is
    // tested for it below.
    if (wake) handles.push_back(wake.Get());
    for (const WatchHandle& w : watches) handles.push_back(w.Get());
    const DWORD timeout = static_cast<DWORD>(std::max(milliseconds, 0));
    if (handles.empty()) {
        Sleep(timeout);
        return Waited::TimedOut;
    }
    const DWORD got = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout);
    // WAIT_TIMEOUT and WAIT_FAILED both lie beyond the handle count, so either ends as TimedOut.
    if (got - WAIT_OBJECT_0 >= handles.size()) return Waited::TimedOut;
    const size_t index = got - WAIT_OBJECT_0;
    if (wake && index == 0) return Waited::Woken;
    // A watch told of once is re-armed for the next change.
    FindNextChangeNotification(handles[index]);
    return Waited::Changed;
}

void FolderChanges::Wake() {
    if (wake) SetEvent(wake.Get());
}

}  // namespace qm
