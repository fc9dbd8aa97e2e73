/*
 * Waits in one poll on a pipe, which Wake writes to, and on Linux also on an inotify descriptor
 * that Watch adds folders to. Once a folder cannot be watched, notifies stays false and Wait
 * becomes a sleep that only Wake or a signal cuts short.
 */
#include "platform/FolderChanges.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace qm {

FolderChanges::FolderChanges() {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead.Reset(pipeEnds[0]);
        wakeWrite.Reset(pipeEnds[1]);
    }
#ifdef __linux__
    events.Reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
#endif
}

FolderChanges::~FolderChanges() = default;

bool FolderChanges::Watch(const std::string& folder) {
    std::string native = folder.empty() ? "." : folder;
    std::replace(native.begin(), native.end(), '\\', '/');
    if (std::find(folders.begin(), folders.end(), native) != folders.end()) return notifies;
    folders.push_back(native);
#ifdef __linux__
    constexpr uint32_t kChanges =
        IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
    if (events && ::inotify_add_watch(events.Get(), native.c_str(), kChanges) >= 0) return notifies;
#endif
    notifies = false;
    return false;
}

FolderChanges::Waited FolderChanges::Wait(int milliseconds) {
    // poll skips negative descriptors, so without a pipe this still sleeps for the given time.
    pollfd fds[2] = {{wakeRead.Get(), POLLIN, 0}, {events.Get(), POLLIN, 0}};
    const nfds_t count = notifies && events ? 2 : 1;
    // A negative timeout would make poll wait without end, hence the floor of 0.
    const int ready = ::poll(fds, count, std::max(milliseconds, 0));
    if (ready < 0) return errno == EINTR ? Waited::Woken : Waited::TimedOut;
    if (ready == 0) return Waited::TimedOut;
    // Drain both, so that the next wait waits for what comes after.
    char drain[4096];
    if (fds[0].revents & POLLIN)
        while (::read(wakeRead.Get(), drain, sizeof drain) > 0) {
        }
    if (count > 1 && (fds[1].revents & POLLIN))
        while (::read(events.Get(), drain, sizeof drain) > 0) {
        }
    // When both are ready the answer is Woken, though the change events have been drained too.
    return (fds[0].revents & POLLIN) ? Waited::Woken : Waited::Changed;
}

void FolderChanges::Wake() {
    const char one = 1;
    // The pipe does not block: when it is full the write fails, but the bytes already in it end
    // the next Wait.
    if (wakeWrite) (void)!::write(wakeWrite.Get(), &one, 1);
}

}  // namespace qm
