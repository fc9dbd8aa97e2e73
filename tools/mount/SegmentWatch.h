// Notices segments of a mounted recording going away (removed, renamed,
// replaced, truncated, their file system unmounted) as it happens, through
// inotify, so that reads of them fail from then on and the kernel drops what
// it cached of them.
#pragma once

#include <cstdio>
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

    // Makes ready to watch the segments of the recording, which outlives
    // the watch. False with the cause when inotify cannot be had.
    bool Open(MountedRecording& recording, int filesInFlight, std::string* why);
    // Handles what has happened so far without waiting; true when a segment
    // was found gone.
    bool HandlePending();
    // A thread of its own watches every segment, filesInFlight at once (on a
    // file server each is a round trip: the mount serves meanwhile), looks
    // at each once its watch is there for what happened before, then handles
    // events as they come. It calls onGone after any look that found a
    // segment gone, and says on err why a segment could not be watched. Not
    // before a fork that must keep it.
    void Start(std::function<void()> onGone, std::FILE* err);
    void Stop();

private:
    void Run(std::function<void()> onGone, std::FILE* err);
    // Watches segment i; from several threads at once, each its own i.
    void Add(size_t i);
    // Every segment watched (true), or the first that was not in *why.
    bool Added(std::string* why);

    MountedRecording* recording = nullptr;
    FileDescriptor events;
    FileDescriptor wake;
    // Every segment a watch stands for: a list may name one file twice.
    std::map<int, std::vector<size_t>> watched;
    // Each segment's watch as Add made it (-1 none yet), and its errno.
    std::vector<int> watches;
    std::vector<int> errors;
    int inFlight = 1;
    std::thread thread;
};

}  // namespace qm::tool
