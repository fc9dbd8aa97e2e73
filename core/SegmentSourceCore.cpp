#include "core/SegmentSourceCore.h"

#include <chrono>
#include <new>
#include <utility>
#include <vector>

#include "platform/DebugLog.h"
#include "platform/ReadOnlyFile.h"
#include "joiners/AviJoinerChoice.h"
#include "joiners/MpegSegmentJoiner.h"
#include "joiners/ReadFailureText.h"
#include "joiners/RiffReader.h"
#include "core/ByteJoinedFacts.h"
#include "core/FilesInFlight.h"
#include "core/FollowSetting.h"
#include "core/MediaSubtypes.h"
#include "core/OpenOnRead.h"
#include "core/ProbeFile.h"
#include "core/ReadSegmentList.h"
#include "core/StreamKinds.h"
#include "core/StreamTypeDetection.h"

namespace qm {

namespace {

// Why an entry decided no type: it did not open, it is the list file, or
// it is no known stream.
void NoteUnrecognised(const ReadOnlyFile& file, const FileKey& listFile, SegmentEntryReport* entry) {
    if (!file.IsOpen()) {
        SetOpenFailure(entry, file.OpenError());
        return;
    }
    if (listFile.SameFileAs(file.Key())) {
        SetOpenFailure(entry, {FileCause::IsTheList, 0});
        return;
    }
    entry->state = EntryState::Skipped;
    entry->reason = EntryReason::UnknownType;
    if (const FileResult<FileStat> facts = file.Stat()) entry->fileSize = facts.Value().size;
}

// An entry opened for the probes of its type, and whether the open was slow
// enough that the build's opens are worth making in flight.
struct ProbedEntry {
    ProbeFile probe;
    bool slow = false;
};

std::unique_ptr<ProbedEntry> OpenForProbes(const std::string& path) {
    const auto began = std::chrono::steady_clock::now();
    ReadOnlyFile file = ReadOnlyFile::Open(path);
    const bool slow =
        std::chrono::steady_clock::now() - began > std::chrono::microseconds(SegmentOpener::kSlowOpenMicroseconds);
    // The head's first read serves the probes, the AVI layout choice and the
    // build's header region of this segment alike: one request, not three.
    std::unique_ptr<ProbedEntry> entry(new ProbedEntry{ProbeFile(std::move(file), riff::kHeaderRegionBytes), slow});
    return entry;
}

// An outcome into a report's row, which keeps its path and what the list
// line said of it. A name that did not open because its line had no ';' gets
// that as its reason: the line's end was taken into the name.
void TakeRow(SegmentEntryReport outcome, SegmentEntryReport* row) {
    std::string path = std::move(row->path);
    const bool noSemicolon = row->noSemicolon;
    *row = std::move(outcome);
    row->path = std::move(path);
    row->noSemicolon = noSemicolon;
    if (noSemicolon && row->state == EntryState::Skipped && IsOpenFailure(row->reason))
        row->reason = EntryReason::NoSemicolon;
}

// Each file's own size beside the bytes it brings, for those who compare it
// with the folder's listing: taken while the load had the file open, and
// shown only for an entry whose file the load used or looked into.
void NoteFileSizes(LoadReport* into) {
    for (SegmentEntryReport& row : into->entries) {
        if (IsOpenFailure(row.reason) || row.reason == EntryReason::NoSemicolon ||
            row.reason == EntryReason::BeyondLimit || row.reason == EntryReason::NotReached)
            row.fileSize = -1;
    }
}

// The joiner's outcome of each entry into the report's rows, and its totals:
// the stream's facts from the joiner, or where the kind has them in its
// bytes, from the joined stream.
void TakeOutcomes(SegmentJoiner& built, const GUID& subtype, bool readFacts, LoadReport* into) {
    const auto& outcomes = built.Outcomes();
    for (size_t i = 0; i < outcomes.size() && i < into->entries.size(); ++i) TakeRow(outcomes[i], &into->entries[i]);
    if (built.SegmentCount() > 0) {
        into->totalLength = built.TotalLength();
        const StreamKindFacts* kind = FindStreamKind(subtype);
        if (!kind || kind->facts == FactsSource::Joiner)
            into->stream = built.Facts();
        else if (readFacts)
            into->stream = ReadByteJoinedFacts(built, into->totalLength, kind->facts);
    }
}

}  // namespace

SegmentSourceCore::SegmentSourceCore() { stream.filter = this; }

SegmentSourceCore::~SegmentSourceCore() = default;

std::unique_ptr<SegmentJoiner> SegmentSourceCore::MakeJoiner(const GUID& subtype, ReadOnlyFile* first,
                                                             const FileRegions& head) {
    const StreamKindFacts* kind = FindStreamKind(subtype);
    if (!kind) return nullptr;
    switch (kind->joiner) {
    case JoinerKind::Avi: {
        // Without its first segment, the fixed layout, which decides at its build.
        ReadOnlyFile none;
        return MakeAviJoiner(first ? *first : none, head);
    }
    case JoinerKind::Bytes:
        return std::unique_ptr<SegmentJoiner>(new (std::nothrow) MpegSegmentJoiner);
    }
    return nullptr;
}

std::unique_ptr<SegmentJoiner> SegmentSourceCore::CreateJoiner(const GUID& type, ReadOnlyFile& first,
                                                               const FileRegions& head) {
    return MakeJoiner(type, &first, head);
}

HRESULT SegmentSourceCore::LoadNamedList(const std::wstring& name, const std::string& path, FileError nameError) {
    ScopedLock loadScope(loadLock);
    SegmentList list;
    LoadReport listReport;
    try {
        {
            ScopedLock nameScope(nameLock);
            currentName = name;
        }
        namedFollow.reset();
        if (nameError.Failed()) {
            listReport.listProblem = ListProblem::BadName;
            listReport.listError = nameError;
            listReport.result = E_INVALIDARG;
        } else if (FollowsNextLoad()) {
            // Only the list's complete lines: the recorder may be writing the next.
            namedFollow = std::make_unique<FollowedRecording>(path, kFollowIdleMilliseconds);
            (void)namedFollow->FirstEntries(&list, &listReport);
        } else {
            ReadSegmentList(path, &list, &listReport);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // It answers running out of memory itself, step by step.
    return LoadSegmentList(std::move(list), std::move(listReport));
}

std::wstring SegmentSourceCore::CurrentName() {
    ScopedLock nameScope(nameLock);
    return currentName;
}

HRESULT SegmentSourceCore::LoadSegmentList(SegmentList list) {
    LoadReport listReport;
    try {
        listReport.result = S_OK;
        listReport.entries.resize(list.size());
        for (size_t i = 0; i < list.size(); ++i) listReport.entries[i].path = list[i];
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return LoadSegmentList(std::move(list), std::move(listReport));
}

bool SegmentSourceCore::FollowsNextLoad() const {
    return followChoice == FollowChoice::Follow ||
           (followChoice == FollowChoice::Setting && ConfiguredFollowRecording());
}

bool SegmentSourceCore::OpensOnReadNextLoad() const {
    return openOnReadChoice == OpenOnReadChoice::On ||
           (openOnReadChoice == OpenOnReadChoice::Setting && ConfiguredOpenOnRead());
}

void SegmentSourceCore::SetOpenOnRead(OpenOnReadChoice choice) {
    ScopedLock loadScope(loadLock);
    openOnReadChoice = choice;
}

void SegmentSourceCore::SetReadsStreamFacts(bool reads) {
    ScopedLock loadScope(loadLock);
    readsStreamFacts = reads;
}

void SegmentSourceCore::SetFollowing(FollowChoice choice) {
    ScopedLock loadScope(loadLock);
    followChoice = choice;
}

// The follower is swapped under both streamLock and readLock, and a read of
// it holds only streamLock, for as long as it waits for bytes: readLock
// alone reaches it without waiting for that read.
SegmentSourceCore::FollowState SegmentSourceCore::Following() {
    ScopedLock readScope(readLock);
    if (!followed) return FollowState::NotFollowed;
    return followed->Ended() ? FollowState::Ended : FollowState::Growing;
}

void SegmentSourceCore::EndFollowing() {
    ScopedLock readScope(readLock);
    if (followed) followed->End();
}

HRESULT SegmentSourceCore::LoadSegmentList(SegmentList list, LoadReport listReport) {
    ScopedLock loadScope(loadLock);
    listReport.loaded = true;
    std::unique_ptr<FollowedRecording> follow = std::move(namedFollow);
    if (FAILED(listReport.result)) {
        const HRESULT failed = listReport.result;
        ScopedLock streamScope(stream.streamLock);
        report = std::move(listReport);
        lastIsServed = false;
        return failed;
    }
    GUID found{};
    size_t first = 0;
    // The entry that decides the type, still open: the build takes it.
    std::unique_ptr<ProbedEntry> decidingEntry;
    // The rows of the entries before the one that decides the type.
    std::vector<SegmentEntryReport> leading;
    try {
        HRESULT limit = S_OK;
        while (first < list.size()) {
            std::unique_ptr<ProbedEntry> probed = OpenForProbes(list[first]);
            if (DetectStreamSubtype(probed->probe, &found)) {
                decidingEntry = std::move(probed);
                break;
            }
            leading.emplace_back();
            NoteUnrecognised(probed->probe.File(), listReport.listFile, &leading.back());
            ++first;
            // Not this file's fault: every entry would fail alike.
            limit = ProcessLimitResult(leading.back().error);
            if (FAILED(limit)) break;
        }
        if (first == list.size() || FAILED(limit)) {
            listReport.result = FAILED(limit) ? limit : E_INVALIDARG;
            for (size_t i = 0; i < leading.size() && i < listReport.entries.size(); ++i)
                TakeRow(std::move(leading[i]), &listReport.entries[i]);
            const HRESULT failed = listReport.result;
            ScopedLock streamScope(stream.streamLock);
            report = std::move(listReport);
            lastIsServed = false;
            return failed;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    {
        ScopedLock streamScope(stream.streamLock);
        subtype = found;
    }
    SubtypeLoaded(found);

    // The entry that decided the type decides the joiner too (for AVI: the
    // fixed layout or any other).
    std::unique_ptr<SegmentJoiner> fresh;
    try {
        FileRegions head = decidingEntry->probe.TakeHead();
        ReadOnlyFile deciding = decidingEntry->probe.TakeFile();
        fresh = CreateJoiner(found, deciding, head);
        if (fresh) fresh->HandFirstFile(std::move(deciding), decidingEntry->slow, std::move(head));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    HRESULT built = E_FAIL;
    const StreamKindFacts* kind = FindStreamKind(found);
    const bool follows = kind && kind->joiner == JoinerKind::Bytes && !list.empty() && (follow || FollowsNextLoad());
    // A follower takes over from the build with the entries it was given.
    SegmentList followedEntries;
    try {
        if (follows) {
            followedEntries = list;
            // A list of paths follows its last one: its growth and the next of its series.
            if (!follow) follow = std::make_unique<FollowedRecording>(list.back(), kFollowIdleMilliseconds);
        } else {
            follow.reset();
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The new joiner is built before anybody can reach it, so reads go on
    // against the old one meanwhile and never see a half-built virtual file.
    if (fresh) {
        try {
            const int inFlight = filesInFlight > 0 ? filesInFlight : ConfiguredFilesInFlight();
            fresh->SkipLeadingEntries(first);
            fresh->LeaveOutFile(listReport.listFile);
            fresh->SetFilesInFlight(inFlight);
            if (kind && kind->joiner == JoinerKind::Bytes && !follows && OpensOnReadNextLoad())
                fresh->OpenOnRead(
                    ListEntriesForFirstRead(list, first, listReport.listFile, SegmentOpener::LooksInFlight(inFlight)));
            built = fresh->Build(std::move(list));
        } catch (const std::bad_alloc&) {
            built = E_OUTOFMEMORY;
        }
    }

    listReport.result = built;
    listReport.subtype = found;
    try {
        if (fresh) TakeOutcomes(*fresh, found, readsStreamFacts, &listReport);
        for (size_t i = 0; i < leading.size() && i < listReport.entries.size(); ++i)
            TakeRow(std::move(leading[i]), &listReport.entries[i]);
        NoteFileSizes(&listReport);
    } catch (const std::bad_alloc&) {
        listReport.entries.clear();
    }
    // Once the stream's facts are read through the joiner: the follower
    // takes its open segments over.
    if (follow && (FAILED(built) || !fresh || FAILED(follow->Start(*fresh, followedEntries)))) follow.reset();
    {
        // The order every read takes them in: a read in progress finishes on
        // the old joiner, the next one finds the new, and the old one (with
        // its files) is gone before the locks are let go.
        ScopedLock streamScope(stream.streamLock);
        ScopedLock readScope(readLock);
        joiner.swap(fresh);
        fresh.reset();
        followed.swap(follow);
        follow.reset();
        followPosition = 0;
        report = std::move(listReport);
        try {
            served = report;
        } catch (const std::bad_alloc&) {
            served = LoadReport{};
        }
        lastIsServed = true;
        // The failures of the old joiner's reads are not the new one's; the
        // old one's path is freed once failureLock is let go.
        ServedReadFailure old;
        ScopedLock failureScope(failureLock);
        std::swap(lastFailure, old);
        failureTold.reset();
    }
    return built;
}

LoadReport SegmentSourceCore::LastReport() {
    ScopedLock streamScope(stream.streamLock);
    return report;
}

LoadReport SegmentSourceCore::ServedReport() {
    ScopedLock streamScope(stream.streamLock);
    return served;
}

bool SegmentSourceCore::LastAttemptIsServed() {
    ScopedLock streamScope(stream.streamLock);
    return lastIsServed;
}

ServedReadFailure SegmentSourceCore::LastReadFailure() {
    ScopedLock failureScope(failureLock);
    return lastFailure;
}

std::string SegmentSourceCore::LastReadFailureText() {
    const ServedReadFailure last = LastReadFailure();
    return last.failure.Failed() ? ReadFailureText(last.path, last.failure) : std::string();
}

std::string SegmentSourceCore::KeepReadFailure(const ReadFailure& failure) {
    // Everything that allocates is done before failureLock, and the old
    // failure's path is freed after it.
    ServedReadFailure kept{failure, std::string()};
    std::string text;
    int listIndex = -1;
    try {
        if (followed)
            kept.path = followed->SegmentPath(failure.segment);
        else if (joiner && joiner->SegmentInfo(failure.segment, &listIndex, nullptr, nullptr) && listIndex >= 0 &&
                 static_cast<size_t>(listIndex) < served.entries.size())
            kept.path = served.entries[static_cast<size_t>(listIndex)].path;
        text = ReadFailureText(kept.path, failure);
    } catch (const std::bad_alloc&) {
        text.clear();
    }
    const bool counted = failure.segment >= 0 && failure.segment < SegmentJoiner::kMaxSegments;
    ScopedLock failureScope(failureLock);
    std::swap(lastFailure, kept);
    if (!counted || failureTold.test(static_cast<size_t>(failure.segment))) return std::string();
    failureTold.set(static_cast<size_t>(failure.segment));
    return text;
}

void SegmentSourceCore::TellReadFailure(const std::string& text) {
    try {
        DebugLog("quillmark: reading failed: " + text);
    } catch (const std::bad_alloc&) {
        // The read's own result stands; only the line is lost.
    }
}

GUID SegmentSourceCore::Subtype() {
    ScopedLock streamScope(stream.streamLock);
    return subtype;
}

bool SegmentSourceCore::HasJoiner() {
    ScopedLock streamScope(stream.streamLock);
    return joiner != nullptr;
}

}  // namespace qm
