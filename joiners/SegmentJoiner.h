// The builder and reader of one virtual file made of a list of segments.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/CriticalSection.h"
#include "platform/FolderListing.h"
#include "platform/PlatformTypes.h"
#include "joiners/LoadReport.h"
#include "joiners/ReadFailure.h"
#include "joiners/SegmentFile.h"
#include "joiners/SegmentList.h"
#include "joiners/SegmentOpener.h"

namespace qm {

class SegmentJoiner {
public:
    static constexpr int kMaxSegments = 1000;

    SegmentJoiner() = default;
    SegmentJoiner(const SegmentJoiner&) = delete;
    SegmentJoiner& operator=(const SegmentJoiner&) = delete;
    virtual ~SegmentJoiner() = default;

    // Destroys every segment (closing its file) and whatever the joiner built.
    virtual void Close() {}
    // S_OK, or E_INVALIDARG when no segment could be used; position is 0 after.
    [[nodiscard]] virtual HRESULT Build(SegmentList list) = 0;
    // The next Build leaves out the first count entries of its list (a caller
    // found them not to be of the recording's type); the list's indices stay.
    void SkipLeadingEntries(size_t count) { firstEntry = count; }
    // The next Build leaves out every entry that opens this file (the list
    // being loaded), as the list itself.
    void LeaveOutFile(const FileKey& key) { leftOutFile = key; }
    // How many segment files the next Build opens at once ahead of the one it
    // reads (SegmentOpener): 1 opens each when the build comes to it. The
    // threads start at the first slow open, or at once with startAtOnce.
    void SetFilesInFlight(int count, bool startAtOnce = false) {
        filesInFlight = count;
        openAheadAtOnce = startAtOnce;
    }
    // The next Build's first entry (SkipLeadingEntries) as the caller opened
    // it to learn its type, so that it is not opened a second time;
    // slowOpen says its open was slow (SegmentOpener::HandOver); head is
    // what the caller read of it from offset 0 on, which the build takes as
    // read ahead rather than reading it again.
    void HandFirstFile(ReadOnlyFile file, bool slowOpen, FileRegions head = FileRegions{}) {
        firstFile = std::move(file);
        firstOpenWasSlow = slowOpen;
        firstHead = std::move(head);
    }
    // What the listings of the entries' folders found, one per list entry:
    // the next Build of a joiner that joins bytes as they are takes each
    // entry listed there at the listing's size without opening it, and
    // opens it at its first read (ReadAt, FileRangeAt, OpenedSegmentFileAt),
    // with the pending ones after it, files-in-flight at once. Every other
    // entry is opened by the build. A joiner that must read its segments
    // to lay them out opens them all.
    void OpenOnRead(std::vector<ListedFile> entries) { listing = std::move(entries); }
    virtual void Locate(int64_t offset, int* segment, int64_t* offsetInSegment, int64_t* bytesLeft) = 0;
    // Reads up to count bytes of the virtual file from offset on, keeping
    // nothing: after a Build, any number of threads may call it at once (and
    // beside Read, which is built on it). S_OK with the bytes delivered, fewer
    // at the end or where a segment now holds fewer bytes than at Build
    // (nothing at or past the end); E_FAIL when there are no segments;
    // E_POINTER without delivered, or without a buffer for a read of bytes.
    // A read cut short by a segment (a platform read that failed, a file
    // that now ends early) says which and why in *failure, when given; it is
    // cleared otherwise.
    [[nodiscard]] virtual HRESULT ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* delivered,
                                         ReadFailure* failure = nullptr) const = 0;
    // ReadAt at the position, which moves past the bytes delivered. One
    // caller at a time, like Seek.
    [[nodiscard]] HRESULT Read(void* buffer, uint32_t count, uint32_t* delivered, ReadFailure* failure = nullptr);
    [[nodiscard]] virtual HRESULT Seek(int64_t offset) = 0;
    virtual int64_t Available() = 0;
    virtual int64_t TotalLength() = 0;

    // What a build accepted, for tools that show the layout: the number of
    // segments, and for each its list entry's index, size and virtual start.
    int SegmentCount() const { return segmentCount; }
    bool SegmentInfo(int index, int* listIndex, int64_t* size, int64_t* start) const;
    // The open file of accepted segment index, for a caller that asks the
    // platform about it without looking its name up again; null past the
    // count, and for a segment left for its first read that no read has
    // opened yet. It lives until the next Build or Close.
    const ReadOnlyFile* SegmentFileAt(int index) const;
    // The same, opening a segment left for its first read as a read would;
    // null where that open failed (a read then says why).
    const ReadOnlyFile* OpenedSegmentFileAt(int index) const;
    // Which file accepted segment index is: its open file's identity, or
    // for one not opened yet the listing's, where the listing tells it.
    FileKey SegmentKeyAt(int index) const;
    // Hands the open file of accepted segment index to a caller that serves
    // the segment itself from now on (a follower taking over from the build,
    // so that no segment is opened twice): reads of it through the joiner
    // fail after. An unopened file past the count.
    ReadOnlyFile TakeSegmentFile(int index);
    // What the last build made of each list entry, in list order: accepted
    // with its size and start, or skipped and why. The path is left empty
    // (the list has it). Empty before a build.
    const std::vector<SegmentEntryReport>& Outcomes() const { return outcomes; }
    // The stream facts of the last build where the joiner knows them.
    virtual StreamFacts Facts() const { return StreamFacts{}; }

    // Where the virtual bytes from offset on are a segment file's own bytes,
    // for a copier that moves them file to file: that file, the offset in it
    // and how many of its bytes follow there (up to the size it had at
    // Build). False where the joiner makes the bytes itself (a header, an
    // index) and at or past the end.
    // Virtual: a joiner whose own bytes lie between its segments' says so.
    virtual bool FileRangeAt(int64_t offset, const ReadOnlyFile** file, int64_t* fileOffset, int64_t* length) const;

protected:
    // The parts both joiners share.
    // Drops every segment (closing its file) and zeroes the layout.
    void ReleaseSegments();
    // Puts a segment at the running offset (position) and grows the layout
    // by its size. False, taking nothing, when the table is full.
    bool AppendSegment(std::unique_ptr<SegmentFile> segment, int listIndex, int* accepted);
    // Whether the listing handed in (OpenOnRead) lets entry i wait for its
    // first read, and at what size.
    bool ListedForFirstRead(size_t i) const { return i < listing.size() && listing[i].listed; }
    // Whether the build's opens were slow: the segments left for their
    // first read are then opened files-in-flight at once from the start.
    void NoteOpensWereSlow(bool slow) { slowOpens.store(slow, std::memory_order_relaxed); }
    // Appends entry i at the listing's size, unopened. False, taking
    // nothing, when the table is full.
    bool AppendListedSegment(size_t i, const std::string& path, int* accepted);
    // Starts a build's outcomes: one per entry, none reached yet.
    void BeginOutcomes(size_t entries);
    // Entry i's file is size bytes long (nothing when size is -1): taken
    // where the build sizes the file anyway, so that the report needs no
    // second open of each file.
    void NoteFileSize(size_t i, int64_t size);
    // Gives the opener of a build the first file handed in, if any.
    // at: the first entry's index in the opener's list.
    void HandOverFirstFile(SegmentOpener& opener) { HandOverFirstFile(opener, firstEntry); }
    void HandOverFirstFile(SegmentOpener& opener, size_t at) {
        // The probes left it anywhere: the build reads it from its start.
        if (firstFile.IsOpen() && firstFile.SeekTo(0))
            opener.HandOver(at, std::move(firstFile), firstOpenWasSlow, std::move(firstHead));
        firstFile.Close();
        FileRegions().swap(firstHead);
    }
    // Ends a build: the accepted count becomes segmentCount, position goes
    // back to 0, and the segments' starts as they are now are what Locate
    // searches. Accepted entries' outcomes take their size and start, and
    // entries the build never came to were beyond the table. E_INVALIDARG
    // when nothing was accepted.
    HRESULT FinishBuild(int accepted);
    // The checks every ReadAt starts with. S_OK: read *toRead bytes at
    // offset, none at or past the end (ReadAt then delivers 0 and succeeds).
    // A failure: ReadAt returns it. It clears *failure (when given).
    HRESULT StartRead(int64_t offset, const void* buffer, uint32_t count, uint32_t* delivered, int64_t* toRead,
                      ReadFailure* failure) const;
    // The outcome of entry i, or null past the list.
    SegmentEntryReport* OutcomeOf(size_t i) { return i < outcomes.size() ? &outcomes[i] : nullptr; }
    void Skip(size_t i, EntryReason reason, const FileError& error = FileError{});
    // Maps an offset to the first segment with start <= offset < start +
    // size (an empty segment never holds one). At or past the end: the last
    // segment, its size, 0 left. With no segments, or for a negative offset:
    // segment -1, 0, 0 left.
    void LocateInSegments(int64_t offset, int* segment, int64_t* offsetInSegment, int64_t* bytesLeft) const;
    int64_t AvailableBytes() const { return totalLength - position; }
    // Accepted segment index (0 <= index < the count appended).
    SegmentFile& Segment(int index) { return *segments[index]; }
    const SegmentFile& Segment(int index) const { return *segments[index]; }
    // Reads the n bytes from virtual offset at on out of the segments, one
    // after the other from the one that holds at; *done is how many were
    // read. E_FAIL when no segment holds at. A segment that now holds less
    // than at Build ends the read: the next one's bytes would land at the
    // wrong virtual offsets; *failure (when given) says which and why.
    HRESULT ReadFromSegments(int64_t at, uint8_t* out, int64_t n, int64_t* done, ReadFailure* failure) const;
    // Reads want bytes of accepted segment index at a byte of its file, for
    // the joiners' read loops: the bytes read; fewer than want sets *failure
    // (when given) to that segment and the platform's cause, or to
    // FileCause::Shortened when the file simply ended early.
    uint32_t ReadSegmentBytes(int index, int64_t fileOffset, uint8_t* out, uint32_t want, ReadFailure* failure) const;

    int64_t totalLength = 0;
    uint16_t segmentCount = 0;
    int64_t position = 0;
    // Where Build starts in its list.
    size_t firstEntry = 0;
    FileKey leftOutFile;
    int filesInFlight = SegmentOpener::kDefaultFilesInFlight;
    bool openAheadAtOnce = false;
    ReadOnlyFile firstFile;
    bool firstOpenWasSlow = false;
    FileRegions firstHead;  // what was read of firstFile from offset 0 on
    std::vector<SegmentEntryReport> outcomes;
    // Of OpenOnRead; empty: every entry is opened by the build.
    std::vector<ListedFile> listing;

private:
    // Opens accepted segment index where the build left it for its first
    // read: true once it is open, false with why (when given) where it could
    // not be, or is not the file the listing found. The pending segments
    // after it are opened with it, files-in-flight at once, so that reads in
    // sequence wait for one open in that many. Safe from any thread.
    bool EnsureOpen(int index, FileError* why) const;
    // Under deferLock: opens index and the pending ones after it; the
    // cause index's open failed for (none when it opened).
    FileError OpenPendingFrom(int index) const;
    // Held while segments left for their first read are opened; a read of
    // an open segment never takes it.
    mutable CriticalSection deferLock;
    // Whether opens on this storage have been slow (the first entry's, or a
    // batch that started its threads): later batches open in flight at once.
    mutable std::atomic<bool> slowOpens{false};

    std::array<std::unique_ptr<SegmentFile>, kMaxSegments> segments;

    // The index of the last segment whose start is at or before the offset; -1 when none is.
    int LastStartingAtOrBefore(int64_t offset) const;
    bool Holds(int index, int64_t offset) const;

    // The list entry each accepted segment came from.
    std::array<int, kMaxSegments> listIndices{};
    // The segments' starts side by side, for a search that stays in the cache.
    std::array<int64_t, kMaxSegments> starts{};
    // The segment the last Locate found: the next offset is mostly in it too
    // (the read after a seek, reads in sequence). Only a hint, so readers
    // on several threads may overwrite each other's.
    mutable std::atomic<int> lastLocated{0};
};

}  // namespace qm
