#include "tools/mount/SegmentWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/InFlight.h"

namespace qm::tool {

namespace {
// Unlinking or renaming over a file changes its link count (IN_ATTRIB) while
// we hold it open; truncation is a modification.
constexpr uint32_t kWatched = IN_ATTRIB | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
}  // namespace

bool SegmentWatch::Open(MountedRecording& watchedRecording, int filesInFlight, std::string* why) {
    recording = &watchedRecording;
    inFlight = filesInFlight;
    events = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    wake = FileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!events || !wake) {
        *why = std::string("cannot watch the segments: ") + std::strerror(errno);
        return false;
    }
    watches.assign(recording->SegmentCount(), -1);
    errors.assign(recording->SegmentCount(), 0);
    return true;
}

void SegmentWatch::Add(size_t i) {
    // Through the file the joiner holds open, not its path: the mount may
    // cover the path. The kernel still asks the segment's storage whether
    // the file is as it was, a round trip.
    const std::string path = "/proc/self/fd/" + std::to_string(recording->SegmentAt(i).descriptor);
    watches[i] = ::inotify_add_watch(events.Get(), path.c_str(), kWatched);
    if (watches[i] < 0) errors[i] = errno;
}

bool SegmentWatch::Added(std::string* why) {
    for (size_t i = 0; i < watches.size(); ++i) {
        if (watches[i] < 0) {
            *why = "cannot watch segment '" + recording->SegmentAt(i).path +
                   "': " + std::strerror(errors[i] != 0 ? errors[i] : EBADF);
            return false;
        }
        watched[watches[i]].push_back(i);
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

void SegmentWatch::Start(std::function<void()> onGone, std::FILE* err) {
    if (!events || thread.joinable()) return;
    thread = std::thread([this, onGone = std::move(onGone), err] { Run(onGone, err); });
}

void SegmentWatch::Run(std::function<void()> onGone, std::FILE* err) {
    // Signals are the main thread's: Ctrl-C ends the mount there.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    // Each watch, then a look through the open file: a change made between
    // the load and the watch sends no event, and the pages of it the kernel
    // may have kept meanwhile go.
    std::atomic<bool> found{false};
    RunInFlight(recording->SegmentCount(), inFlight, [&](size_t i) {
        Add(i);
        if (recording->CheckOpenFile(i)) found = true;
    });
    std::string why;
    if (!Added(&why) && err)
        std::fprintf(err, "quillmark: %s; a segment that goes away is noticed only when it is read\n", why.c_str());
    if (found && onGone) onGone();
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
