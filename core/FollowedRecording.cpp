#include "core/FollowedRecording.h"

#include <algorithm>
#include <new>
#include <utility>

#include "core/NextInSeries.h"
#include "core/PathParts.h"
#include "core/ReadSegmentList.h"

namespace qm {

namespace {

std::string FolderOf(const std::string& path) {
    const PathParts parts = PathParts::Split(path);
    return parts.drive + parts.folder;
}

}  // namespace

FollowedRecording::FollowedRecording(std::string listOrFile, int idleMilliseconds)
    : name(std::move(listOrFile)), idle(std::max(idleMilliseconds, 0)), lastChange(Clock::now()) {
    if (IsSegmentListName(name))
        tail = std::make_unique<ListTail>(name);
    else
        nextInSeries = NextInSeries(name);
    changes.Watch(FolderOf(name));
}

FollowedRecording::~FollowedRecording() = default;

HRESULT FollowedRecording::FirstEntries(SegmentList* list, LoadReport* report) {
    list->clear();
    *report = LoadReport{};
    report->listName = name;
    if (!tail) {
        list->push_back(name);
    } else {
        report->isList = true;
        HRESULT hr = tail->TakeNewLines(list);
        report->listFile = tail->Key();
        if (SUCCEEDED(hr) && list->empty()) hr = E_INVALIDARG;
        if (FAILED(hr)) {
            report->listProblem = !tail->Error().Failed() && tail->HasHeader() ? ListProblem::NoEntries
                                  : tail->Error().Failed()                     ? ListProblem::CannotOpen
                                                                               : ListProblem::NoMagic;
            report->listError = tail->Error();
            report->result = hr;
            list->clear();
            return hr;
        }
    }
    for (const std::string& path : *list) {
        report->entries.emplace_back();
        report->entries.back().path = path;
    }
    report->result = S_OK;
    return S_OK;
}

HRESULT FollowedRecording::Start(SegmentJoiner& loaded, const SegmentList& list) {
    ScopedLock held(lock);
    int lastListIndex = -1;
    for (int s = 0; s < loaded.SegmentCount(); ++s) {
        int listIndex = 0;
        if (!loaded.SegmentInfo(s, &listIndex, nullptr, nullptr) || listIndex < 0 ||
            static_cast<size_t>(listIndex) >= list.size())
            continue;
        // The load's own open and what it found: on storage where every
        // request is a round trip, opening or asking again would double the
        // wait before the first byte.
        ReadOnlyFile file = loaded.TakeSegmentFile(s);
        const FileResult<FileStat> facts = file.Stat();
        if (!facts) continue;
        if (!segments.empty()) Freeze(*segments.back());
        Append(list[static_cast<size_t>(listIndex)], std::move(file), facts.Value());
        lastListIndex = listIndex;
    }
    if (segments.empty()) return E_INVALIDARG;
    // Entries after the last one taken were skipped by the load: a last one
    // it found missing is what the recorder writes next.
    const std::vector<SegmentEntryReport>& outcomes = loaded.Outcomes();
    const size_t lastEntry = list.size() - 1;
    if (!list.empty() && lastListIndex + 1 == static_cast<int>(lastEntry) && lastEntry < outcomes.size() &&
        outcomes[lastEntry].state == EntryState::Skipped && outcomes[lastEntry].error.cause == FileCause::NotFound)
        pending.push_back({list.back(), ReadOnlyFile(), outcomes[lastEntry].error});
    if (!tail && !nextInSeries.empty()) nextInSeries = NextInSeries(segments.back()->path);
    for (const auto& segment : segments) changes.Watch(FolderOf(segment->path));
    lastChange = Clock::now();
    return S_OK;
}

void FollowedRecording::Append(std::string path, ReadOnlyFile file, const FileStat& facts) {
    auto segment = std::make_unique<Segment>();
    segment->path = std::move(path);
    segment->file = std::move(file);
    segment->start = length;
    segment->size = facts.size;
    segment->modifiedAtSize = facts.modified;
    length += facts.size;
    segments.push_back(std::move(segment));
}

void FollowedRecording::Freeze(Segment& segment) {
    segment.last = false;
    segment.modifiedWhenTaken = segment.modifiedAtSize;
}

bool FollowedRecording::GrowLast() {
    if (segments.empty()) return false;
    Segment& last = *segments.back();
    const FileResult<FileStat> facts = last.file.StatNow();
    // Shorter than it was: its reads say so; the size it brought stays.
    if (!facts || facts.Value().size < last.size) return false;
    last.modifiedAtSize = facts.Value().modified;
    if (facts.Value().size == last.size) return false;
    length += facts.Value().size - last.size;
    last.size = facts.Value().size;
    return true;
}

bool FollowedRecording::TakePending() {
    bool took = false;
    while (!pending.empty()) {
        Pending& next = pending.front();
        const bool opened = next.found.IsOpen() || next.found.OpenError().Failed();
        ReadOnlyFile file = opened ? std::exchange(next.found, ReadOnlyFile()) : ReadOnlyFile::Open(next.path);
        const FileResult<FileStat> facts = file.Stat();
        if (!facts) {
            // The newest entry may name a file the recorder has yet to make;
            // why it did not open is kept for the end.
            if (pending.size() == 1 && !file.IsOpen() && file.OpenError().cause == FileCause::NotFound) {
                next.lastError = file.OpenError();
                break;
            }
            SegmentEntryReport entry;
            entry.path = next.path;
            SetOpenFailure(&entry, file.IsOpen() ? facts.Error() : file.OpenError());
            skipped.push_back(entry);
            pending.erase(pending.begin());
            continue;
        }
        // A line appended later that leads to the list itself is no segment
        // either, as at the load.
        if (tail && tail->Key().SameFileAs(file.Key())) {
            SegmentEntryReport entry;
            entry.path = next.path;
            SetOpenFailure(&entry, {FileCause::IsTheList, 0});
            skipped.push_back(entry);
            pending.erase(pending.begin());
            continue;
        }
        // The segment before it is complete now: what it holds at this
        // moment, asked once after the new one opened, is all it brings.
        GrowLast();
        Freeze(*segments.back());
        changes.Watch(FolderOf(next.path));
        Append(std::move(next.path), std::move(file), facts.Value());
        pending.erase(pending.begin());
        took = true;
    }
    return took;
}

bool FollowedRecording::Refresh() {
    ScopedLock held(lock);
    if (ended) return false;
    const bool finishing = endAsked.load();
    try {
        if (tail) {
            SegmentList lines;
            // A list that cannot be read for a moment (being replaced) is
            // looked at again next time.
            (void)tail->TakeNewLines(&lines);
            for (std::string& line : lines) pending.push_back({std::move(line), ReadOnlyFile(), FileError{}});
        } else if (!nextInSeries.empty() && pending.empty()) {
            // Found by opening it: the take uses this open.
            ReadOnlyFile probe = ReadOnlyFile::Open(nextInSeries);
            if (probe.IsOpen() || probe.OpenError().cause != FileCause::NotFound) {
                pending.push_back({nextInSeries, std::move(probe), FileError{}});
                nextInSeries = NextInSeries(nextInSeries);
            }
        }
    } catch (const std::bad_alloc&) {
        // Nothing new taken this time; the next look tries again.
    }
    // A take asks the segment it follows for its size; otherwise the last
    // one is asked here: once each look.
    const bool took = TakePending();
    const bool grew = took || GrowLast();
    const Clock::time_point now = Clock::now();
    if (grew) lastChange = now;
    if (finishing || now - lastChange >= idle) {
        for (const Pending& left : pending) {
            SegmentEntryReport entry;
            entry.path = left.path;
            SetOpenFailure(&entry,
                           left.lastError.Failed() ? left.lastError : ReadOnlyFile::Open(left.path).OpenError());
            skipped.push_back(entry);
        }
        pending.clear();
        if (!segments.empty()) Freeze(*segments.back());
        ended = true;
    }
    return grew;
}

void FollowedRecording::WaitBeyond(int64_t offset, int milliseconds) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        Refresh();
        if (Ended() || Length() > offset) return;
        int wait = changes.Notifies() ? kNotifiedLookMilliseconds : kPolledLookMilliseconds;
        const auto sinceChange = [&] {
            ScopedLock held(lock);
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastChange);
        }();
        // Wake when the idle time runs out, to end the recording then.
        wait = static_cast<int>(std::min<int64_t>(wait, std::max<int64_t>((idle - sinceChange).count(), 0) + 1));
        if (milliseconds >= 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (spent >= milliseconds) return;
            wait = static_cast<int>(std::min<int64_t>(wait, milliseconds - spent));
        }
        if (changes.Wait(wait) == FolderChanges::Waited::Woken) {
            // Asked to end, or a signal the caller may want to look at.
            Refresh();
            return;
        }
    }
}

void FollowedRecording::End() {
    endAsked = true;
    changes.Wake();
}

int64_t FollowedRecording::Length() const {
    ScopedLock held(lock);
    return length;
}

bool FollowedRecording::Ended() const { return ended; }

int FollowedRecording::SegmentCount() const {
    ScopedLock held(lock);
    return static_cast<int>(segments.size());
}

std::string FollowedRecording::SegmentPath(int index) const {
    ScopedLock held(lock);
    return index >= 0 && static_cast<size_t>(index) < segments.size() ? segments[static_cast<size_t>(index)]->path
                                                                      : std::string();
}

std::vector<SegmentEntryReport> FollowedRecording::TakeSkipped() {
    ScopedLock held(lock);
    return std::exchange(skipped, {});
}

FileCause FollowedRecording::Check(const Segment& segment, int64_t size, bool last,
                                   const FileTime& modifiedWhenTaken) const {
    const auto known = static_cast<FileCause>(segment.gone.load());
    if (known != FileCause::None) return known;
    const FileResult<FileStat> facts = segment.file.StatNow();
    const FileStat state = facts.Ok() ? facts.Value() : FileStat{};
    FileCause cause = FileCause::None;
    if (!facts.Ok())
        cause = FileCause::IoError;
    else if (!state.linked)
        cause = FileCause::Deleted;
    else if (state.size < size)
        cause = FileCause::Shortened;
    // Appending to a finished segment is let be (its new bytes are not
    // served); written to without growing, it was written over.
    else if (!last && state.modified != modifiedWhenTaken && state.size == size)
        cause = FileCause::Rewritten;
    if (cause != FileCause::None) segment.gone.store(static_cast<uint32_t>(cause));
    return cause;
}

HRESULT FollowedRecording::ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* delivered,
                                  ReadFailure* failure) const {
    if (!delivered || (!buffer && count > 0)) return E_POINTER;
    *delivered = 0;
    if (failure) *failure = ReadFailure{};
    if (offset < 0) return E_INVALIDARG;
    auto* out = static_cast<uint8_t*>(buffer);
    while (*delivered < count) {
        const int64_t at = offset + *delivered;
        const Segment* segment = nullptr;
        int index = -1;
        int64_t size = 0;
        bool last = true;
        FileTime modifiedWhenTaken;
        {
            ScopedLock held(lock);
            if (at >= length) break;
            const auto after =
                std::upper_bound(segments.begin(), segments.end(), at,
                                 [](int64_t o, const std::unique_ptr<Segment>& s) { return o < s->start; });
            index = static_cast<int>(after - segments.begin()) - 1;
            // Empty segments share their start with the next: take the one that holds the byte.
            while (index >= 0 &&
                   at >= segments[static_cast<size_t>(index)]->start + segments[static_cast<size_t>(index)]->size)
                ++index;
            segment = segments[static_cast<size_t>(index)].get();
            size = segment->size;
            last = segment->last;
            modifiedWhenTaken = segment->modifiedWhenTaken;
        }
        const int64_t inSegment = at - segment->start;
        const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(count - *delivered, size - inSegment));
        FileError error{Check(*segment, size, last, modifiedWhenTaken), 0};
        uint32_t got = 0;
        if (!error.Failed()) {
            const FileResult<uint32_t> read = segment->file.ReadAt(inSegment, out + *delivered, want);
            if (read.Ok())
                got = read.Value();
            else
                error = read.Error();
            if (read.Ok() && got < want) error = FileError{FileCause::Shortened, 0};
        }
        *delivered += got;
        if (error.Failed()) {
            if (failure) *failure = ReadFailure{index, inSegment + got, error};
            return *delivered > 0 ? S_OK : E_FAIL;
        }
    }
    return S_OK;
}

}  // namespace qm
