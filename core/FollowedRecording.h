// A recording that is still being captured, served as one file that grows:
// the plain concatenation of its segments (the byte-joined kinds only), as
// its last segment grows and as segments are added to its end (lines
// appended to its list, or the next number of a single file's series
// appearing). Offsets never move and bytes once served never change: a
// segment is taken only at the end, and the one before it keeps the size it
// had then. The recording ends when nothing has grown for the idle time, or
// on request; its length is final from then on.
//
// A segment deleted or rewritten while followed fails the reads of its
// bytes with the cause, for good; it never serves other bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CriticalSection.h"
#include "platform/FolderChanges.h"
#include "platform/PlatformTypes.h"
#include "platform/ReadOnlyFile.h"
#include "joiners/LoadReport.h"
#include "joiners/ReadFailure.h"
#include "joiners/SegmentJoiner.h"
#include "joiners/SegmentList.h"
#include "core/ListTail.h"

namespace qm {

class FollowedRecording {
public:
    using Clock = std::chrono::steady_clock;

    // The longest a wait sleeps without a look, when change notification
    // works (a safety net for storage that does not tell) and when it does not.
    static constexpr int kNotifiedLookMilliseconds = 1000;
    static constexpr int kPolledLookMilliseconds = 50;

    // name: the list or single file the recording was loaded from.
    explicit FollowedRecording(std::string name, int idleMilliseconds);
    ~FollowedRecording();
    FollowedRecording(const FollowedRecording&) = delete;
    FollowedRecording& operator=(const FollowedRecording&) = delete;

    // The entries there are now, for the first load: the list's complete
    // lines (a single file is its own list). S_OK, or the list's failure
    // (E_INVALIDARG; why in *report's list problem).
    HRESULT FirstEntries(SegmentList* list, LoadReport* report);
    // Takes over from the first load: its accepted segments' open files (the
    // joiner reads none of them after), sized as the load found them. A last
    // entry the load found missing stays awaited. E_INVALIDARG when the load
    // accepted nothing.
    HRESULT Start(SegmentJoiner& loaded, const SegmentList& list);

    // Looks once for growth and new segments; true when the length grew or a
    // segment was taken. Ends the recording once idle long enough, or when
    // asked to.
    bool Refresh();
    // Looks until the recording holds more than offset bytes, has ended, the
    // time is up (milliseconds; negative: no limit) or a signal or End broke
    // the wait, sleeping on change notification between looks. One waiter
    // at a time.
    void WaitBeyond(int64_t offset, int milliseconds);
    // Asks the recording to end: the next look takes what is there and makes
    // it final. Any thread, any time (a signal handler's flag may call it
    // from the waiting thread).
    void End();

    // The bytes recorded so far, and whether that is final.
    int64_t Length() const;
    bool Ended() const;
    int SegmentCount() const;

    // Reads up to count bytes from offset, side by side with other readers
    // and with Refresh. S_OK with the bytes delivered (none at or past the
    // current end); a read that meets a deleted, rewritten, cut or failing
    // segment stops there with *failure saying which and why (S_OK with what
    // came before; E_FAIL when nothing did). E_POINTER without buffer or
    // delivered.
    HRESULT ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* delivered,
                   ReadFailure* failure = nullptr) const;
    // The path of followed segment index, for messages; empty past the count.
    std::string SegmentPath(int index) const;
    // Entries taken after the start that were skipped, and why, since the
    // last call (the tool warns of them).
    std::vector<SegmentEntryReport> TakeSkipped();

private:
    struct Segment {
        std::string path;
        ReadOnlyFile file;
        int64_t start = 0;
        int64_t size = 0;  // the bytes it brings; grows only while last
        bool last = true;
        // What the look that found its size said of its last write: a segment
        // is frozen with it, without asking the storage again.
        FileTime modifiedAtSize;
        FileTime modifiedWhenTaken;             // of a segment no longer last
        mutable std::atomic<uint32_t> gone{0};  // a FileCause once failed for good
    };

    // An entry not taken yet. found is what the look that found the entry
    // opened (the next of a series is found by opening it), so that taking
    // it opens it no second time; unopened, without a cause, for a list
    // line. lastError: why the last try did not open it, for the end.
    struct Pending {
        std::string path;
        ReadOnlyFile found;
        FileError lastError;
    };

    // With lock held.
    // Asks the last segment's size once: true when it grew.
    bool GrowLast();
    void Freeze(Segment& segment);
    bool TakePending();
    void Append(std::string path, ReadOnlyFile file, const FileStat& facts);
    // Fails the segment for good when its file is gone or no longer holds
    // the size bytes it brings; FileCause::None while it is sound. The rest
    // is the segment's state, copied under the lock.
    FileCause Check(const Segment& segment, int64_t size, bool last, const FileTime& modifiedWhenTaken) const;

    const std::string name;
    const std::chrono::milliseconds idle;
    std::unique_ptr<ListTail> tail;  // null for a single file
    std::string nextInSeries;        // of a single file; empty when it has no number
    FolderChanges changes;

    mutable CriticalSection lock;  // guards everything below
    std::vector<std::unique_ptr<Segment>> segments;
    std::vector<Pending> pending;  // entries not yet taken, in order
    std::vector<SegmentEntryReport> skipped;
    int64_t length = 0;
    Clock::time_point lastChange;
    std::atomic<bool> ended{false};
    std::atomic<bool> endAsked{false};
};

}  // namespace qm
