// Waits for something to change in a few folders: a file in them created,
// written, moved, deleted. Where the platform tells of changes the wait ends
// as soon as one happens; elsewhere (or when the watch could not be had) it
// is a bounded sleep, and the caller simply looks again.
#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/KernelHandle.h"
#include "platform/PlatformTypes.h"
#else
#include "platform/FileDescriptor.h"
#endif

namespace qm {

class FolderChanges {
public:
    FolderChanges();
    ~FolderChanges();
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;

    // Adds a folder (UTF-8; "" is the current one); watching one twice is
    // harmless. False when the platform cannot watch it: Wait then only sleeps
    // for it.
    bool Watch(const std::string& folder);
    // True while every folder asked for is watched.
    bool Notifies() const { return notifies; }
    enum class Waited { TimedOut, Changed, Woken };
    // Returns after a change, a Wake (or a signal), or milliseconds,
    // whichever comes first.
    Waited Wait(int milliseconds);
    // Ends a Wait in progress (or the next one) from another thread.
    void Wake();

private:
    bool notifies = true;
    std::vector<std::string> folders;
#ifdef _WIN32
    static void CloseWatch(HANDLE watch) { FindCloseChangeNotification(watch); }
    using WatchHandle = UniqueHandle<HANDLE, CloseWatch, InvalidHandleValueIsNone>;
    std::vector<WatchHandle> watches;
    KernelHandle wake;
#else
    FileDescriptor events;
    FileDescriptor wakeRead;
    FileDescriptor wakeWrite;
#endif
};

}  // namespace qm
