/*
 * Lays segment files end to end as one virtual file and turns offsets in it into reads of the
 * right files. During a build AppendSegment gives each segment the running position as its start,
 * and FinishBuild then sets the count, copies the starts for searching and completes the report.
 * For reading, StartRead clips a request, LocateInSegments finds its first segment and
 * ReadFromSegments carries it across borders. Segments taken from a listing are opened on first
 * need through EnsureOpen, under deferLock. ReleaseSegments has to come before another build,
 * since appending goes on from position.
 */
#include "joiners/SegmentJoiner.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace qm {

bool SegmentJoiner::SegmentInfo(int index, int* listIndex, int64_t* size, int64_t* start) const {
    if (index < 0 || index >= segmentCount || !segments[index]) return false;
    if (listIndex) *listIndex = listIndices[index];
    if (size) *size = segments[index]->size;
    if (start) *start = segments[index]->start;
    return true;
}

// Never opens anything: a listed segment whose open is pending or has failed gives null, as a bad
// index does.
const ReadOnlyFile* SegmentJoiner::SegmentFileAt(int index) const {
    if (index < 0 || index >= segmentCount || !segments[index]) return nullptr;
    const SegmentFile& segment = *segments[index];
    if (segment.deferred && segment.deferred->state.load(std::memory_order_acquire) != DeferredOpen::Opened)
        return nullptr;
    return &segment.handle;
}

const ReadOnlyFile* SegmentJoiner::OpenedSegmentFileAt(int index) const {
    if (index < 0 || index >= segmentCount || !segments[index] || !EnsureOpen(index, nullptr)) return nullptr;
    return &segments[index]->handle;
}

// Answers without opening a file: the open handle's key where there is one, otherwise the key from
// the listing. The index is checked again because SegmentFileAt returns null both for a bad index
// and for an unopened segment.
FileKey SegmentJoiner::SegmentKeyAt(int index) const {
    if (const ReadOnlyFile* file = SegmentFileAt(index)) return file->Key();
    if (index < 0 || index >= segmentCount || !segments[index] || !segments[index]->deferred) return FileKey{};
    return segments[index]->deferred->listed.Key();
}

bool SegmentJoiner::AppendListedSegment(size_t i, const std::string& path, int* accepted) {
    auto segment = std::make_unique<SegmentFile>();
    segment->deferred = std::make_unique<DeferredOpen>();
    segment->deferred->path = path;
    segment->deferred->listed = listing[i];
    // The listed size stands in for the opened file's, so later segments get their starts before
    // this one is opened. EnsureOpen's check against the listing then refuses a file that has
    // become shorter.
    segment->size = listing[i].facts.size;
    return AppendSegment(std::move(segment), static_cast<int>(i), accepted);
}

// The acquire load pairs with the release stores in OpenPendingFrom: a reader that sees Opened or
// Failed also sees the handle or the cause written before it. Segments already settled therefore
// cost no lock.
bool SegmentJoiner::EnsureOpen(int index, FileError* why) const {
    const SegmentFile& segment = *segments[index];
    if (!segment.deferred) return true;
    const DeferredOpen& deferred = *segment.deferred;
    int state = deferred.state.load(std::memory_order_acquire);
    FileError cause;
    if (state == DeferredOpen::Pending) {
        ScopedLock hold(deferLock);
        // Looked at again under the lock, as another reader may have opened this segment while we
        // waited for it.
        if (deferred.state.load(std::memory_order_acquire) == DeferredOpen::Pending) cause = OpenPendingFrom(index);
        state = deferred.state.load(std::memory_order_acquire);
    }
    if (state == DeferredOpen::Opened) return true;
    // A process limit leaves it pending for a later read to try again.
    if (why) *why = state == DeferredOpen::Failed ? deferred.why : cause;
    return false;
}

// Called with deferLock held and the segment at index pending, so that segment is the batch's
// first and its cause is the one returned. The pending segments after it are opened along with it,
// up to the in-flight limit, since a forward read needs them next.
FileError SegmentJoiner::OpenPendingFrom(int index) const {
    const auto most = static_cast<size_t>(std::clamp(filesInFlight, 1, SegmentOpener::kMostFilesInFlight));
    std::vector<int> batch;
    SegmentList paths;
    try {
        for (int i = index; i < segmentCount && batch.size() < most; ++i) {
            const DeferredOpen* deferred = segments[i]->deferred.get();
            if (!deferred || deferred->state.load(std::memory_order_acquire) != DeferredOpen::Pending) continue;
            batch.push_back(i);
            paths.push_back(deferred->path);
        }
    } catch (const std::bad_alloc&) {
        // Nothing has been opened or marked yet, so the whole batch stays pending and a later read
        // can try again.
        return {FileCause::OutOfMemory, 0};
    }
    FileError first;
    // The list is opened as the build opens its entries, the list file
    // refused: in flight at once where opens have been slow, else once one is.
    SegmentOpener opener(paths, 0, static_cast<int>(most), slowOpens.load(std::memory_order_relaxed), leftOutFile);
    for (size_t j = 0; j < batch.size(); ++j) {
        SegmentFile& segment = *segments[batch[j]];
        DeferredOpen& deferred = *segment.deferred;
        ReadOnlyFile file = opener.Take(j);
        const FileError why = file.IsOpen() ? MismatchWithListing(file, deferred.listed) : file.OpenError();
        if (j == 0) first = why;
        if (!why.Failed()) {
            // The handle must be in place before the state says Opened, because readers use it
            // without the lock from then on.
            segment.handle = std::move(file);
            deferred.state.store(DeferredOpen::Opened, std::memory_order_release);
        } else if (!why.IsProcessLimit()) {
            // Failed is final here, as only pending segments are tried; why is written first for
            // readers that skip the lock.
            deferred.why = why;
            deferred.state.store(DeferredOpen::Failed, std::memory_order_release);
        }
    }
    if (opener.Threads() > 0) slowOpens.store(true, std::memory_order_relaxed);
    return first;
}

// Moves the handle out and leaves an empty one; the segment keeps its size and start in the table.
// A pending segment is not opened for this.
ReadOnlyFile SegmentJoiner::TakeSegmentFile(int index) {
    if (index < 0 || index >= segmentCount || !segments[index]) return ReadOnlyFile();
    return std::exchange(segments[index]->handle, ReadOnlyFile());
}

// Starts are left as they are, since a segmentCount of 0 keeps LocateInSegments from reading them.
// Position has to return to 0, or the next build's first segment would not start at 0.
void SegmentJoiner::ReleaseSegments() {
    // Every entry, not only the counted ones: a build that stopped half way
    // may have filled entries past segmentCount.
    for (auto& segment : segments) segment.reset();
    listIndices.fill(0);
    lastLocated.store(0, std::memory_order_relaxed);
    segmentCount = 0;
    totalLength = 0;
    position = 0;
}

// Takes the segment by value, so a refused one is destroyed on return. Sizes of 100, 0 and 50 give
// starts 0, 100 and 100 and a total of 150. The caller's count advances here, but segmentCount
// waits for FinishBuild.
bool SegmentJoiner::AppendSegment(std::unique_ptr<SegmentFile> segment, int listIndex, int* accepted) {
    if (!segment || *accepted < 0 || *accepted >= kMaxSegments) return false;
    segment->start = position;
    position += segment->size;
    totalLength += segment->size;
    listIndices[*accepted] = listIndex;
    segments[*accepted] = std::move(segment);
    ++*accepted;
    return true;
}

void SegmentJoiner::BeginOutcomes(size_t entries) {
    // Cleared first so that resize makes every entry anew and nothing from an earlier build
    // remains.
    outcomes.clear();
    outcomes.resize(entries);
}

void SegmentJoiner::NoteFileSize(size_t i, int64_t size) {
    SegmentEntryReport* entry = OutcomeOf(i);
    if (entry && size >= 0) entry->fileSize = size;
}

void SegmentJoiner::Skip(size_t i, EntryReason reason, const FileError& error) {
    SegmentEntryReport* entry = OutcomeOf(i);
    if (!entry) return;
    entry->state = EntryState::Skipped;
    entry->reason = reason;
    entry->error = error;
}

HRESULT SegmentJoiner::Read(void* buffer, uint32_t count, uint32_t* delivered, ReadFailure* failure) {
    const HRESULT hr = ReadAt(position, buffer, count, delivered, failure);
    // Moves by what was delivered, not by what was asked, so after a short read the next one goes
    // on at the first missing byte.
    if (SUCCEEDED(hr)) position += *delivered;
    return hr;
}

// Checks a request and clips it to the virtual file: 100 bytes asked at 950 of 1000 leave *toRead
// at 50. At or past the end the result is S_OK with nothing to read, and a null buffer is an error
// only when there are bytes to put in it.
HRESULT SegmentJoiner::StartRead(int64_t offset, const void* buffer, uint32_t count, uint32_t* delivered,
                                 int64_t* toRead, ReadFailure* failure) const {
    *toRead = 0;
    if (failure) *failure = ReadFailure{};
    if (delivered == nullptr) return E_POINTER;
    *delivered = 0;
    if (segmentCount == 0) return E_FAIL;
    if (offset < 0) return E_INVALIDARG;
    const int64_t n = std::min<int64_t>(count, totalLength - offset);
    if (n <= 0) return S_OK;
    if (buffer == nullptr) return E_POINTER;
    *toRead = n;
    return S_OK;
}

HRESULT SegmentJoiner::FinishBuild(int accepted) {
    segmentCount = static_cast<uint16_t>(accepted);
    for (int i = 0; i < segmentCount; ++i) starts[i] = segments[i]->start;
    // Accepted entries may be changed here as well; the loop below overwrites them with their real
    // outcome.
    for (SegmentEntryReport& entry : outcomes)
        if (entry.reason == EntryReason::NotReached) entry.reason = EntryReason::BeyondLimit;
    for (int i = 0; i < segmentCount; ++i) {
        SegmentEntryReport* entry = OutcomeOf(static_cast<size_t>(listIndices[i]));
        if (!entry) continue;
        entry->state = EntryState::Accepted;
        entry->reason = EntryReason::Accepted;
        entry->error = FileError{};
        entry->size = segments[i]->size;
        entry->start = segments[i]->start;
    }
    lastLocated.store(0, std::memory_order_relaxed);
    // The build used position as the next segment's start; from here on it is the read position.
    position = 0;
    return accepted == 0 ? E_INVALIDARG : S_OK;
}

// The range stops at the segment's end, so a caller that wants more asks again at offset plus
// length. False at or past the end, or when the file cannot be opened.
bool SegmentJoiner::FileRangeAt(int64_t offset, const ReadOnlyFile** file, int64_t* fileOffset, int64_t* length) const {
    int index;
    int64_t offsetInSegment, bytesLeft;
    LocateInSegments(offset, &index, &offsetInSegment, &bytesLeft);
    if (index < 0 || bytesLeft <= 0 || !EnsureOpen(index, nullptr)) return false;
    const SegmentFile& segment = *segments[index];
    *file = &segment.handle;
    *fileOffset = segment.FileOffsetOf(offsetInSegment);
    *length = bytesLeft;
    return true;
}

uint32_t SegmentJoiner::ReadSegmentBytes(int index, int64_t fileOffset, uint8_t* out, uint32_t want,
                                         ReadFailure* failure) const {
    const SegmentFile& segment = *segments[index];
    FileError unopened;
    if (!EnsureOpen(index, &unopened)) {
        if (failure) {
            failure->segment = index;
            failure->fileOffset = fileOffset;
            failure->error = unopened;
        }
        return 0;
    }
    const FileResult<uint32_t> got = segment.handle.ReadAt(fileOffset, out, want);
    // A short read without a platform error means the file ended early. With 300 of 512 bytes got
    // at file offset 1000, the failure is placed at 1300.
    if (got.Value() < want && failure) {
        failure->segment = index;
        failure->fileOffset = fileOffset + got.Value();
        failure->error = got.Ok() ? FileError{FileCause::Shortened, 0} : got.Error();
    }
    return got.Value();
}

// S_OK also covers a read cut short: *done and *failure tell how far it came. With segments of
// 100, 0 and 50 bytes, 60 bytes from offset 80 are 20 from the first and 40 from the third.
HRESULT SegmentJoiner::ReadFromSegments(int64_t at, uint8_t* out, int64_t n, int64_t* done,
                                        ReadFailure* failure) const {
    *done = 0;
    int index = -1;
    int64_t offsetInSegment = 0, bytesLeft = 0;
    LocateInSegments(at, &index, &offsetInSegment, &bytesLeft);
    if (index < 0 || bytesLeft == 0) return E_FAIL;
    while (*done < n && index < segmentCount) {
        const auto want = static_cast<uint32_t>(std::min<int64_t>(n - *done, bytesLeft));
        uint32_t got = 0;
        // An empty segment is passed over without opening its file.
        if (want > 0)
            got = ReadSegmentBytes(index, segments[index]->FileOffsetOf(offsetInSegment), out + *done, want, failure);
        *done += got;
        // Stops at the gap, as bytes of the next segment would otherwise land at the wrong offset.
        if (got < want) break;
        ++index;
        offsetInSegment = 0;
        if (index < segmentCount) bytesLeft = segments[index]->size;
    }
    return S_OK;
}

void SegmentJoiner::LocateInSegments(int64_t offset, int* segment, int64_t* offsetInSegment, int64_t* bytesLeft) const {
    *segment = -1;
    *offsetInSegment = 0;
    *bytesLeft = 0;
    if (segmentCount == 0 || offset < 0) return;
    // The end maps to the last segment's own end with no bytes left, so callers still get a valid
    // index.
    if (offset >= totalLength) {
        *segment = segmentCount - 1;
        *offsetInSegment = segments[*segment]->size;
        return;
    }
    // Each segment starts where the one before it ends, so the starts never
    // decrease and the last segment starting at or before the offset is the
    // first that holds it; an empty one shares its start with the next and
    // is passed over.
    int index = lastLocated.load(std::memory_order_relaxed);
    // The remembered index spares the search while reads stay in one segment. It is only a hint,
    // checked against the count and the range before use, so relaxed ordering is enough.
    if (index >= segmentCount || !Holds(index, offset)) {
        index = LastStartingAtOrBefore(offset);
        if (index < 0 || !Holds(index, offset)) return;
        lastLocated.store(index, std::memory_order_relaxed);
    }
    *segment = index;
    *offsetInSegment = offset - starts[index];
    *bytesLeft = segments[index]->size - *offsetInSegment;
}

bool SegmentJoiner::Holds(int index, int64_t offset) const {
    return starts[index] <= offset && offset < starts[index] + segments[index]->size;
}

// Needs at least one segment. For starts 0, 100, 100, 250 and offset 120, the first step moves to
// index 2, the second rejects 250, and 2 is returned, past the empty segment 1. The result is -1
// when even the first start lies after the offset.
int SegmentJoiner::LastStartingAtOrBefore(int64_t offset) const {
    // A binary search without branches to mispredict: its cost barely grows
    // with the count. The answer stays within [first, first + n).
    const int64_t* first = starts.data();
    int n = segmentCount;
    while (n > 1) {
        const int half = n / 2;
        first = first[half] <= offset ? first + half : first;
        n -= half;
    }
    return static_cast<int>(first - starts.data()) - (*first <= offset ? 0 : 1);
}

}  // namespace qm
