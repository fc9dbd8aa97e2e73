// A recording loaded to be served as one mounted file: joiners of the same
// list that reads borrow one at a time, the file's name, size and time, and
// where each segment lies in the virtual file, so that a read of a segment
// that has gone away fails instead of serving what is no longer there.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/Recording.h"
#include "platform/FileDescriptor.h"

namespace qm::tool {

class MountedRecording {
public:
    struct Segment {
        std::string path;    // as the list names it, for messages
        std::string name;    // the file name inside its folder
        int folder = -1;     // descriptor of the folder it was found in
        int64_t start = 0;   // in the virtual file
        int64_t size = 0;
        dev_t device = 0;    // the file that was opened
        ino_t inode = 0;
        int64_t fileSize = 0;  // of that file at load time
    };

    MountedRecording() = default;
    MountedRecording(const MountedRecording&) = delete;
    MountedRecording& operator=(const MountedRecording&) = delete;

    // Loads up to `joiners` joiners of the list: at least one, and no more
    // than the descriptor limit and a budget for AVI index copies allow.
    // False with a message naming the cause when the list cannot be used.
    bool Load(const std::string& name, int joiners, std::string* why);

    // The mounted file's name: the list's, with its container's extension.
    const std::string& FileName() const { return fileName; }
    // The first load, with its report of each entry.
    const Recording& Loaded() const { return *joiners.front(); }
    // The name it was loaded from.
    const std::string& ListName() const { return listName; }
    int64_t Size() const { return size; }
    // Of the newest segment.
    const timespec& ModifiedTime() const { return modified; }
    int JoinerCount() const { return static_cast<int>(joiners.size()); }
    size_t SegmentCount() const { return segments.size(); }
    const Segment& SegmentAt(size_t i) const { return segments[i]; }

    // Reads [offset, offset + length) clipped at the end of the file; the
    // bytes read, or -EIO when a segment the range touches is gone or
    // delivers less than it held at load time.
    long ReadAt(void* buffer, size_t length, int64_t offset);

    // Looks at segment i's folder again: true, marking it gone for good,
    // when its name no longer leads to the file that was opened or that file
    // shrank.
    bool Recheck(size_t i);
    void MarkGone(size_t i) { gone[i].store(true, std::memory_order_release); }
    bool IsGone(size_t i) const { return gone[i].load(std::memory_order_acquire); }

private:
    // Lends a joiner to one read; waits while all are lent.
    class Lease;
    bool TouchesGone(int64_t offset, int64_t length) const;
    bool Describe(Recording& recording, std::string* why);

    std::vector<std::unique_ptr<Recording>> joiners;
    std::mutex idleLock;
    std::condition_variable idleChanged;
    std::vector<Recording*> idle;

    std::vector<Segment> segments;
    std::unique_ptr<std::atomic<bool>[]> gone;
    std::map<std::string, FileDescriptor> folders;
    std::string fileName;
    std::string listName;
    int64_t size = 0;
    timespec modified{};
};

// The extension a mounted file of this subtype gets: ".avi", ".mpg", ".ts", ...;
// null for a subtype no stream kind announces.
const char* ContainerExtension(const GUID& subtype);

}  // namespace qm::tool
