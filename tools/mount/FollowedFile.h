// A followed recording as the mount serves it: its size and time as it
// grows, reads that fail with EIO (or the storage's own error) naming the
// segment once, and a thread of its own that follows the recording and
// tells the kernel of each growth, so that stat and readers see it.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "core/FollowedRecording.h"
#include "tools/mount/MountReadFailure.h"

namespace qm::tool {

class FollowedFile {
public:
    // How long the kernel may keep the file's size without asking again: the
    // bound when a notification is lost; each growth is told at once.
    static constexpr double kAttributeSeconds = 1.0;

    // The recording outlives this; warnings (unless null) get the entries
    // skipped later.
    FollowedFile(FollowedRecording& followed, std::FILE* warnings);
    ~FollowedFile() { Stop(); }
    FollowedFile(const FollowedFile&) = delete;
    FollowedFile& operator=(const FollowedFile&) = delete;

    int64_t Size() const { return recording.Length(); }
    // When it last grew (when the mount began, before that).
    timespec ModifiedTime() const;
    // As MountedRecording::ReadAt, of the bytes recorded so far.
    long ReadAt(void* buffer, size_t length, int64_t offset, std::string* why);

    // Follows on a thread of its own, calling onGrowth after each growth and
    // once when the recording has ended. Not before a fork that must keep it.
    void Start(std::function<void()> onGrowth);
    // Ends the recording and the thread.
    void Stop();

private:
    void Run(const std::function<void()>& onGrowth);
    void MarkGrown();

    FollowedRecording& recording;
    std::FILE* warnings;
    std::atomic<int64_t> grownAt{0};  // nanoseconds since the epoch
    std::atomic<bool> stopping{false};
    FailuresTold told;
    std::thread thread;
};

}  // namespace qm::tool
