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
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/ReadOnlyFile.h"
#include "tools/Recording.h"
#include "tools/mount/MountReadFailure.h"

namespace qm::tool {

class MountedRecording {
public:
    struct Segment {
        std::string path;   // as the list names it, for messages
        std::string name;   // the file name inside its folder
        int folder = -1;    // descriptor of the folder it was found in
        int64_t start = 0;  // in the virtual file
        int64_t size = 0;
        const ReadOnlyFile* file = nullptr;  // the joiner's own, open while it lives
        int descriptor = -1;                 // its descriptor
        FileStat loaded;                     // what the load's open found of the file
        // The fingerprint of the last bytes the load knew (TailPrint), which
        // tells an append from a rewrite that made the file longer; none
        // when they could not be read.
        bool printed = false;
        uint64_t print = 0;
    };

    // Why a segment's reads fail for good.
    enum class Gone : uint8_t { No, Removed, Changed };

    MountedRecording() = default;
    MountedRecording(const MountedRecording&) = delete;
    MountedRecording& operator=(const MountedRecording&) = delete;

    // Loads the list, or the media files joined in the order given. False
    // with a message naming the cause when it cannot be used.
    // Run once, before any read.
    bool Load(const std::vector<std::string>& names, int filesInFlight, std::string* why);
    // Only names the file, after names and the subtype of a recording loaded
    // elsewhere (a followed one, which serves its own size, time and bytes):
    // nothing is loaded or looked at. False with a message as Load.
    bool NameAfter(const std::vector<std::string>& names, const GUID& subtype, std::string* why);

    // The mounted file's name: the list's (or the first file's), with its
    // container's extension.
    const std::string& FileName() const { return fileName; }
    // The load, with its report of each entry.
    const Recording& Loaded() const { return recording; }
    // The name it was loaded from.
    const std::string& ListName() const { return listName; }
    int64_t Size() const { return size; }
    // Of the newest segment.
    timespec ModifiedTime() const;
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
    // when its name no longer leads to the file that was opened, or that
    // file may no longer hold the bytes it held at load (IsStillAsLoaded).
    bool Recheck(size_t i, bool modifiedEvent = false);
    // Every segment looked at again: the watch lost events.
    void RecheckAll();
    // Looks at segment i through its open file (no path lookup): true,
    // marking it changed, when it may no longer hold its loaded bytes.
    bool CheckOpenFile(size_t i);
    // Reads the fingerprint of segment i's last loaded bytes: once for each
    // segment after Load and before any read, from several threads at once,
    // each its own i. Without it a segment that grows reads as changed.
    void TakePrint(size_t i);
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
    // Whether segment i, now as `now` says, still holds the bytes it held at
    // load: not shorter; at the loaded size neither written (a modification
    // event, another modification or change time) nor touched; grown only by
    // an append, which leaves the last loaded bytes as they were (their
    // fingerprint is read again for each change not yet proved one).
    bool IsStillAsLoaded(size_t i, const FileStat& now, bool modifiedEvent);

    // The first failure of segment i in words, for the log; empty once told.
    std::string TellOnce(size_t i, const std::string& what);
    bool Describe(std::string* why);

    Recording recording;

    std::vector<Segment> segments;
    std::unique_ptr<std::atomic<Gone>[]> gone;
    // The segments whose failed read was told already.
    FailuresTold told;
    // The change time and size at which each grown segment was last proved
    // appended to, under provedLock: a read need not read the fingerprint
    // again until the file changes once more.
    struct Proved {
        FileTime changed;
        int64_t size = 0;
    };
    std::vector<Proved> proved;
    std::mutex provedLock;
    std::map<std::string, FileDescriptor> folders;
    std::string fileName;
    std::string listName;
    int64_t size = 0;
    FileTime modified;
};

// The extension a mounted file of this subtype gets: ".avi", ".mpg", ".ts", ...;
// null for a subtype no stream kind announces.
const char* ContainerExtension(const GUID& subtype);

}  // namespace qm::tool
