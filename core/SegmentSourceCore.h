// What a segment source filter is without COM: it probes the first segment,
// holds the joiner of the last load and serves its virtual file through the
// embedded JoinedStream. The COM filter embeds one and adds the interfaces.
#pragma once

#include <bitset>
#include <memory>
#include <string>

#include "platform/CriticalSection.h"
#include "platform/PlatformTypes.h"
#include "platform/ReadOnlyFile.h"
#include "joiners/LoadReport.h"
#include "joiners/ReadFailure.h"
#include "joiners/SegmentJoiner.h"
#include "joiners/SegmentList.h"
#include "core/FollowedRecording.h"
#include "core/JoinedStream.h"
#include "core/LockOrder.h"

namespace qm {

// A read of the served recording that a segment cut short, with the list
// entry of that segment (empty when it could not be had).
struct ServedReadFailure {
    ReadFailure failure;
    std::string path;
};

class SegmentSourceCore {
public:
    SegmentSourceCore();
    virtual ~SegmentSourceCore();
    SegmentSourceCore(const SegmentSourceCore&) = delete;
    SegmentSourceCore& operator=(const SegmentSourceCore&) = delete;

    // Probes the entries in order until one opens and is of a known type,
    // records that subtype, replaces the joiner with a new one for it (the
    // entries before it are skipped, like any that cannot be used) and
    // returns what its Build returns. E_INVALIDARG for an empty list or one
    // in which no entry is recognised (nothing changes then but the last
    // report); E_FAIL when no joiner can be made (the subtype stays set, no
    // joiner is held). Loads from several threads run one after another, so
    // the subtype, the joiner and the report always come from the same load.
    // Safe while other threads read the stream: the old joiner is swapped
    // out and destroyed under streamLock, then readLock.
    HRESULT LoadSegmentList(SegmentList list);
    // The same, keeping what the list reading found (its rows name the
    // list's entries in order) as the start of the load's report. A report
    // whose list failed is kept as the last report and its result returned.
    HRESULT LoadSegmentList(SegmentList list, LoadReport listReport);
    // Keeps name as the current name, then reads the list at path (the same
    // name in UTF-8) and loads it, as one load: the name stays even when
    // reading or loading fails. A failed nameError says the name has no
    // path form; the load then fails with it as the list's problem.
    HRESULT LoadNamedList(const std::wstring& name, const std::string& path, FileError nameError = {});
    // The name of the last LoadNamedList; empty before any.
    std::wstring CurrentName();
    // What the last load made of each entry and why, its subtype and length.
    LoadReport LastReport();
    // The report of the load whose joiner serves the stream now: the last
    // report when the last load got as far as a joiner; an earlier one when
    // the last load failed before (nothing recognised, a list that could
    // not be read). Not loaded (all empty) before any such load.
    LoadReport ServedReport();
    // True when the last report is the served one: the last load got as far
    // as a joiner. False before any load.
    bool LastAttemptIsServed();
    // The last read of the served recording that a segment cut short, by
    // any reader of the stream (queued, synchronous, Media Foundation's):
    // none before one, and none again after each load that replaces the
    // joiner. Never waits for a read in progress.
    ServedReadFailure LastReadFailure();
    // The same in words ("segment 2 'b.mpg' at byte 400: ..."); empty when
    // no read has failed.
    std::string LastReadFailureText();

    // The stream the reader reads; it lives as long as this object.
    JoinedStream& Stream() { return stream; }
    // GUID_NULL until a load recognises its first entry.
    GUID Subtype();
    bool HasJoiner();
    // The joiner of the last load, for a single-threaded caller that shows
    // its layout; null before any. It lives until the next load.
    const SegmentJoiner* Joiner() const { return joiner.get(); }
    SegmentJoiner* Joiner() { return joiner.get(); }

    // How many segment files each load opens at once; 0 (the default) takes
    // the user's setting (ConfiguredFilesInFlight) at every load.
    void SetFilesInFlight(int count) { filesInFlight = count; }

    // Whether later loads of a recording joined byte for byte open each
    // segment but the first at its first read (OpenOnRead.h): as the user's
    // setting says (ConfiguredOpenOnRead, read at every load), or as the
    // caller chose. A followed recording, and any other kind, opens every
    // segment at the load.
    enum class OpenOnReadChoice { Setting, On, Off };
    void SetOpenOnRead(OpenOnReadChoice choice);
    // Whether later loads read the stream facts (duration, picture size and
    // rate) of a recording joined byte for byte from its first and last
    // bytes, as the report shows them; a caller that shows none (a copy)
    // spares the load those reads. On by default.
    void SetReadsStreamFacts(bool reads);

    // Whether later loads follow a recording that is still being captured:
    // as the user's setting says (ConfiguredFollowRecording, read at every
    // load), or as the host chose. Only the byte-joined kinds follow; any
    // other loads as a snapshot.
    enum class FollowChoice { Setting, Follow, Snapshot };
    void SetFollowing(FollowChoice choice);
    // How the served recording is served: not followed, followed and still
    // growing, or followed and ended (its length final).
    enum class FollowState { NotFollowed, Growing, Ended };
    FollowState Following();
    // Ends the served recording's following: what is there at the next look
    // is all there is. Nothing for a recording not followed.
    void EndFollowing();

    // The joiner its stream kind names for a subtype (AVI, or concatenation);
    // null for a subtype of no kind, or when it cannot be allocated. Given
    // its first segment (opened), an AVI recording gets the joiner that
    // segment's layout needs; head is what was read of it from offset 0 on.
    static std::unique_ptr<SegmentJoiner> MakeJoiner(const GUID& subtype, ReadOnlyFile* first = nullptr,
                                                     const FileRegions& head = FileRegions{});

protected:
    // Called by LoadSegmentList once an entry is recognised, with only the
    // load lock held: an embedding filter copies the subtype into its media type.
    virtual void SubtypeLoaded(const GUID&) {}
    // Where the load gets its joiner; MakeJoiner unless overridden. first is
    // the entry that decided the type, open (its position left anywhere),
    // head what the type's probes read of it from offset 0 on.
    virtual std::unique_ptr<SegmentJoiner> CreateJoiner(const GUID& type, ReadOnlyFile& first, const FileRegions& head);
    // Tells a failed read (in ReadFailureText's words) once per segment per
    // load, with no lock held: the debugger's log unless overridden.
    virtual void TellReadFailure(const std::string& text);

private:
    friend class JoinedStream;

    JoinedStream stream;
    // Under loadLock.
    FollowChoice followChoice = FollowChoice::Setting;
    bool FollowsNextLoad() const;
    OpenOnReadChoice openOnReadChoice = OpenOnReadChoice::Setting;
    bool readsStreamFacts = true;
    bool OpensOnReadNextLoad() const;
    // The follower LoadNamedList made for the list it read, taken by the
    // load it hands the list to; under loadLock.
    std::unique_ptr<FollowedRecording> namedFollow;
    // The served recording's follower, null when it is not followed; written
    // under streamLock with the joiner, and read from instead of it.
    std::unique_ptr<FollowedRecording> followed;
    int64_t followPosition = 0;
    // Held around a whole load; outermost of the core's locks.
    CriticalSection loadLock{kCoreLoadLock};
    // Held only to copy currentName in or out, so that asking for the name
    // never waits for a load.
    CriticalSection nameLock{kCoreNameLock};
    std::wstring currentName;
    // Held around each Read of the joiner, inside streamLock.
    CriticalSection readLock{kCoreReadLock};
    // Written under streamLock so that the stream never sees a half-made swap.
    std::unique_ptr<SegmentJoiner> joiner;
    GUID subtype{};
    int filesInFlight = 0;
    // Written under streamLock with the joiner it describes.
    LoadReport report;
    // The report of the load that made `joiner`, written with it.
    LoadReport served;
    // Under streamLock with the report.
    bool lastIsServed = false;

    // Called by the stream with streamLock and readLock held, for a read
    // the joiner cut short: keeps it as the last failure and returns its
    // text when its segment has not been told since the load (else empty).
    std::string KeepReadFailure(const ReadFailure& failure);
    // Innermost of the core's locks, nothing is taken inside it: readers of
    // the last failure never wait for a read.
    CriticalSection failureLock{kCoreFailureLock};
    ServedReadFailure lastFailure;
    // The segments whose failure has been told since the load.
    std::bitset<SegmentJoiner::kMaxSegments> failureTold;
};

}  // namespace qm
