#include "tools/mount/SegmentWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace qm::tool {

namespace {
// Unlinking or renaming over a file changes its link count (IN_ATTRIB) while
// we hold it open; truncation is a modification.
constexpr uint32_t kWatched = IN_ATTRIB | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
}  // namespace

bool SegmentWatch::Open(MountedRecording& watchedRecording, std::string* why) {
    recording = &watchedRecording;
    events = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    wake = FileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!events || !wake) {
        *why = std::string("cannot watch the segments: ") + std::strerror(errno);
        return false;
    }
    for (size_t i = 0; i < recording->SegmentCount(); ++i) {
        const MountedRecording::Segment& s = recording->SegmentAt(i);
        // Through the file the joiner holds open, not its path: the mount may
        // cover the path, and looking it up again costs a round trip to the
        // segment's storage.
        const std::string path = "/proc/self/fd/" + std::to_string(s.descriptor);
        const int wd = ::inotify_add_watch(events.Get(), path.c_str(), kWatched);
        if (wd < 0) {
            *why = "cannot watch segment '" + s.path + "': " + std::strerror(errno);
            return false;
        }
        watched[wd].push_back(i);
    }
    return true;
}

bool SegmentWatch::HandlePending() {
    bool found = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(events.Get(), buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                // Events were lost (a stopped daemon, a flood of appends):
                // any segment may have changed meanwhile.
                recording->RecheckAll();
                for (size_t i = 0; i < recording->SegmentCount(); ++i) found = found || recording->IsGone(i);
                continue;
            }
            auto it = watched.find(e->wd);
            if (it == watched.end()) continue;
            for (size_t i : it->second) {
                if (recording->IsGone(i)) continue;
                // A watch the kernel dropped follows a file deleted for good
                // or a file system unmounted.
                if (e->mask & (IN_IGNORED | IN_UNMOUNT))
                    recording->MarkGone(i);
                else
                    recording->Recheck(i, (e->mask & IN_MODIFY) != 0);
                found = found || recording->IsGone(i);
            }
        }
    }
    return found;
}

void SegmentWatch::Start(std::function<void()> onGone) {
    if (!events || thread.joinable()) return;
    thread = std::thread([this, onGone = std::move(onGone)] { Run(onGone); });
}

void SegmentWatch::Run(std::function<void()> onGone) {
    // Signals are the main thread's: Ctrl-C ends the mount there.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        pollfd fds[2] = {{events.Get(), POLLIN, 0}, {wake.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (HandlePending() && onGone) onGone();
    }
}

void SegmentWatch::Stop() {
    if (!thread.joinable()) return;
    const uint64_t one = 1;
    (void)!::write(wake.Get(), &one, sizeof one);
    thread.join();
}

}  // namespace qm::tool
