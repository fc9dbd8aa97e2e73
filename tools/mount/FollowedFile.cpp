/*
 * Serves the time and bytes of a growing recording while one background thread waits for growth
 * and reports it. Readers take the time from the atomic grownAt, which that thread renews.
 * Whatever onGrowth uses must last until Stop has joined the thread.
 */
#include "tools/mount/FollowedFile.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "joiners/ReadFailureText.h"
#include "tools/FollowCommand.h"

namespace qm::tool {

namespace {
// The longest the thread waits before looking whether it is to stop.
constexpr int kLookMilliseconds = 1000;
}  // namespace

FollowedFile::FollowedFile(FollowedRecording& followed, std::FILE* warningsTo)
    : recording(followed), warnings(warningsTo) {
    MarkGrown();
}

void FollowedFile::MarkGrown() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    grownAt = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

timespec FollowedFile::ModifiedTime() const {
    // Loaded once, so that both parts belong to the same moment: 1500000000 splits into 1 s and
    // 500000000 ns.
    const int64_t at = grownAt;
    timespec t{};
    t.tv_sec = static_cast<time_t>(at / 1000000000);
    t.tv_nsec = static_cast<long>(at % 1000000000);
    return t;
}

long FollowedFile::ReadAt(void* buffer, size_t length, int64_t offset, std::string* why) {
    const auto count = static_cast<uint32_t>(std::min<size_t>(length, std::numeric_limits<uint32_t>::max()));
    uint32_t got = 0;
    ReadFailure failure;
    const HRESULT hr = recording.ReadAt(offset, buffer, count, &got, &failure);
    // Looked at before hr: a read that a segment cut short fails whole, whatever got holds. With a
    // null why, First is not asked, which keeps the segment's one telling for a later read.
    if (failure.Failed()) {
        if (why && told.First(failure.segment)) *why = ReadFailureText(recording.SegmentPath(failure.segment), failure);
        return -ReadFailureErrno(failure);
    }
    if (FAILED(hr)) return -EIO;
    return static_cast<long>(got);
}

void FollowedFile::Start(std::function<void()> onGrowth) {
    if (thread.joinable()) return;
    thread = std::thread([this, onGrowth = std::move(onGrowth)] { Run(onGrowth); });
}

void FollowedFile::Run(const std::function<void()>& onGrowth) {
    // Signals are the main thread's: Ctrl-C ends the mount there.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    int64_t known = recording.Length();
    while (!stopping) {
        recording.WaitBeyond(known, kLookMilliseconds);
        // Stopped: the session may be gone, and nothing is to be told.
        if (stopping) return;
        WarnLaterSkips(recording, warnings);
        const int64_t now = recording.Length();
        if (now != known) {
            known = now;
            // Before onGrowth, so that a kernel asking again on the notice finds the new time.
            MarkGrown();
            onGrowth();
        }
        if (recording.Ended()) {
            onGrowth();
            return;
        }
    }
}

void FollowedFile::Stop() {
    if (!thread.joinable()) return;
    // Set before End, so that a wait returning because of it finds the flag and Run leaves without
    // calling onGrowth.
    stopping = true;
    recording.End();
    thread.join();
}

}  // namespace qm::tool
