// Notices segments of a mounted recording going away (removed, renamed,
// replaced, truncated, their file system unmounted) as it happens, through
// inotify, so that reads of them fail from then on and the kernel drops what
// it cached of them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"
#include "tools/mount/MountedRecording.h"

namespace qm::tool {

class SegmentWatch {
public:
    SegmentWatch() = default;
    ~SegmentWatch() { Stop(); }
    SegmentWatch(const SegmentWatch&) = delete;
    SegmentWatch& operator=(const SegmentWatch&) = delete;

    // Watches every segment of the recording, which outlives the watch.
    // False with the cause when inotify cannot be had.
    bool Open(MountedRecording& recording, std::string* why);
    // Handles what has happened so far without waiting; true when a segment
    // was found gone.
    bool HandlePending();
    // A thread of its own handles events as they come and calls onGone after
    // any that found a segment gone. Not before a fork that must keep it.
    void Start(std::function<void()> onGone);
    void Stop();

private:
    void Run(std::function<void()> onGone);

    MountedRecording* recording = nullptr;
    FileDescriptor events;
    FileDescriptor wake;
    // Every segment a watch stands for: a list may name one file twice.
    std::map<int, std::vector<size_t>> watched;
    std::thread thread;
};

}  // namespace qm::tool
