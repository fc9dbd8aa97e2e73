// A recording loaded once to be served as one mounted file: its joiner, which
// every read of the mount reads at its own offset side by side, the file's
// name, size and time, and where each segment lies in the virtual file, so
// that a read of a segment that has gone away or may have been rewritten
// fails instead of serving what is no longer there.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"
#include "tools/Recording.h"

namespace qm::tool {

class MountedRecording {
public:
    struct Segment {
        std::string path;   // as the list names it, for messages
        std::string name;   // the file name inside its folder
        int folder = -1;    // descriptor of the folder it was found in
        int64_t start = 0;  // in the virtual file
        int64_t size = 0;
        int descriptor = -1;  // the joiner's own, open while it lives
        dev_t device = 0;     // the file that was opened
        ino_t inode = 0;
        int64_t fileSize = 0;  // of that file at load time
        timespec modified{};   // its modification time then
    };

    // Why a segment's reads fail for good.
    enum class Gone : uint8_t { No, Removed, Changed };

    MountedRecording() = default;
    MountedRecording(const MountedRecording&) = delete;
    MountedRecording& operator=(const MountedRecording&) = delete;

    // Loads the list, or the media files joined in the order given. False
    // with a message naming the cause when it cannot be used.
    bool Load(const std::vector<std::string>& names, int filesInFlight, std::string* why);

    // The mounted file's name: the list's (or the first file's), with its
    // container's extension.
    const std::string& FileName() const { return fileName; }
    // The load, with its report of each entry.
    const Recording& Loaded() const { return recording; }
    // The name it was loaded from.
    const std::string& ListName() const { return listName; }
    int64_t Size() const { return size; }
    // Of the newest segment.
    const timespec& ModifiedTime() const { return modified; }
    size_t SegmentCount() const { return segments.size(); }
    const Segment& SegmentAt(size_t i) const { return segments[i]; }

    // Reads [offset, offset + length) clipped at the end of the file; the
    // bytes read, or -EIO when a segment the range touches is gone, may have
    // been rewritten or delivers less than it held at load time, or the
    // platform's own error where a segment's read failed. The first failed
    // read of each segment sets *why to the segment, where and the cause in
    // words (left empty otherwise), for the log. Safe from any number of
    // threads at once.
    long ReadAt(void* buffer, size_t length, int64_t offset, std::string* why = nullptr);

    // Looks at segment i's folder again: true, marking it gone for good,
    // when its name no longer leads to the file that was opened, that file
    // shrank, or its contents may have changed (after a modification event,
    // written, or with another modification time, without growing past its
    // size at load time; appending stays allowed).
    bool Recheck(size_t i, bool modifiedEvent = false);
    // The first reason given stays.
    void MarkGone(size_t i, Gone why = Gone::Removed) {
        Gone none = Gone::No;
        gone[i].compare_exchange_strong(none, why, std::memory_order_acq_rel);
    }
    bool IsGone(size_t i) const { return gone[i].load(std::memory_order_acquire) != Gone::No; }

private:
    // The first segment the range touches that is gone, looking at each
    // one's open file (no path lookup) for a rewrite not yet reported; -1
    // when none is.
    int FirstGoneIn(int64_t offset, int64_t length);
    // The first failure of segment i in words, for the log; empty once told.
    std::string TellOnce(size_t i, const std::string& what);
    bool Describe(std::string* why);

    Recording recording;

    std::vector<Segment> segments;
    std::unique_ptr<std::atomic<Gone>[]> gone;
    // Whether a failed read of segment i was told already.
    std::unique_ptr<std::atomic<bool>[]> told;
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
