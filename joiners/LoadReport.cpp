/*
 * Puts a load's report into words and stable keys, and holds the rules that fill parts of it. The
 * enum values index the tables below, so a table's order has to follow its enum. SetOpenFailure
 * turns a platform error into an entry's reason and keeps the error beside it; EntryReasonText
 * later reads both back to build the full sentence. The remaining functions count entries, tell
 * whether anything was left out, work out durations and pick out the errors that must end a whole
 * load.
 */
#include "joiners/LoadReport.h"

#include "joiners/AnyLayoutAviSegment.h"

namespace qm {

namespace {

// A value's stable key and its words.
struct Names {
    const char* key;
    const char* text;
};
// In the order of EntryReason: value 7, BeyondLimit, finds "beyond-limit". A reason added in the
// middle of the enum needs its row at the same place, or the later ones get the wrong words.
constexpr Names kReasons[] = {
    {"accepted", "accepted"},
    {"missing", "missing"},
    {"not-regular-file", "not a regular file"},
    {"cannot-open", "cannot be opened"},
    {"too-short", "shorter than the layout needs"},
    {"not-layout", "not the DV AVI layout the joiner reads"},
    {"index-full", "its index chunks would carry the index past 2014 chunks"},
    {"beyond-limit", "beyond the 1000th entry"},
    {"read-failed", "a read failed during the build"},
    {"changed", "changed between the build's two passes"},
    {"path-too-long", "the full path is too long for the platform"},
    {"bad-name", "the name cannot be represented as a path here"},
    {"unknown-type", "not a stream of a known type"},
    {"not-reached", "not reached: the load failed before it"},
    {"not-admitted", "not admitted"},
    {"no-semicolon", "its list line has no ';' after the name"},
    {"list-itself", "it is the list file itself"},
};

constexpr Names kChecks[] = {
    {"none", ""},
    {"riff-form", "RIFF form"},
    {"header-size", "header size"},
    {"index-position", "index position"},
    {"granularity", "granularity"},
    {"chunk-count", "chunk count"},
    {"super-index-size", "super index size"},
};

// An omission's key, and its unit for one and for more.
struct OmissionNames {
    const char* key;
    const char* one;
    const char* more;
};
constexpr OmissionNames kOmissions[] = {
    {"index-entries", "index entry", "index entries"},
    {"index-chunks", "standard index chunk", "standard index chunks"},
    {"riff-bytes", "byte of RIFF parts", "bytes of RIFF parts"},
    {"chunks", "chunk", "chunks"},
};

// The null stands for AviJoinerUsed::None, so a caller of AviJoinerKey must test for it before
// using the result as a string.
constexpr const char* kAviJoiners[] = {nullptr, "fixed-layout", "opendml"};
constexpr const char* kSegmentIndexes[] = {
    nullptr, "none", "opendml", "idx1", "rebuilt",
};

// A value past the table's end gets the last row instead of reading out of bounds: index 20 into
// the 17 reasons gives "list-itself".
template <typename T, size_t N>
const T& Pick(const T (&table)[N], uint32_t i) {
    return i < N ? table[i] : table[N - 1];
}

}  // namespace

int LoadReport::SkippedCount() const {
    int n = 0;
    for (const auto& e : entries) n += e.state == EntryState::Skipped;
    return n;
}

// Relies on EntryState having just two values: whatever is not skipped counts as accepted.
int LoadReport::AcceptedCount() const { return static_cast<int>(entries.size()) - SkippedCount(); }

// A rebuilt index or a file still being written does not count by itself, though LeftOutText
// mentions both; only truncation, a skipped entry or a recorded omission does.
bool LoadReport::LeftSomethingOut() const {
    if (truncated) return true;
    for (const auto& e : entries)
        if (e.state == EntryState::Skipped || !e.omissions.empty()) return true;
    return false;
}

const char* OmissionKey(OmissionKind kind) { return Pick(kOmissions, static_cast<uint32_t>(kind)).key; }

std::string OmissionText(const Omission& omission) {
    const OmissionNames& names = Pick(kOmissions, static_cast<uint32_t>(omission.kind));
    // The singular is for exactly 1; a count of 0 reads "0 index entries".
    return std::to_string(omission.count) + " " + (omission.count == 1 ? names.one : names.more) +
           " left out: " + omission.why;
}

std::string LeftOutText(const SegmentEntryReport& entry) {
    std::string text;
    // A skipped entry has no parts to list; EntryReasonText says why the whole of it is missing.
    if (entry.state != EntryState::Accepted) return text;
    for (const Omission& omission : entry.omissions) text += (text.empty() ? "" : "; ") + OmissionText(omission);
    // Rebuilt has a row in the table, so SegmentIndexText cannot return null here, which would be
    // undefined when appended to a string.
    if (entry.indexRebuilt)
        text += std::string(text.empty() ? "" : "; ") + "index " + SegmentIndexText(SegmentIndex::Rebuilt) +
                " from its movi list (it has no usable index)";
    if (entry.beingWritten)
        text += std::string(text.empty() ? "" : "; ") +
                "still being written at the load (no index yet, its RIFF size unset or past its end): the chunks "
                "whole then are served, a later load serves more";
    return text;
}

const char* AviJoinerKey(AviJoinerUsed joiner) { return Pick(kAviJoiners, static_cast<uint32_t>(joiner)); }

const char* SegmentIndexText(SegmentIndex index) {
    const auto i = static_cast<uint32_t>(index);
    // Not looked up through Pick, whose fallback to the last row would report an unknown value as
    // "rebuilt"; such a value gives null, as Unknown does.
    return i < sizeof kSegmentIndexes / sizeof kSegmentIndexes[0] ? kSegmentIndexes[i] : nullptr;
}

std::string StreamEntryText(const StreamEntryReport& stream) {
    return avi::FourccText(stream.type) + " " + avi::FourccText(stream.handler) + " chunks " +
           std::to_string(stream.chunks) + " length " + std::to_string(stream.length);
}

const char* EntryStateText(EntryState state) { return state == EntryState::Accepted ? "accepted" : "skipped"; }

const char* EntryReasonKey(EntryReason reason) { return Pick(kReasons, static_cast<uint32_t>(reason)).key; }

const char* LayoutCheckKey(LayoutCheck check) { return Pick(kChecks, static_cast<uint32_t>(check)).key; }
const char* LayoutCheckText(LayoutCheck check) { return Pick(kChecks, static_cast<uint32_t>(check)).text; }

// Starts from the table's words and adds what the entry knows beyond them: NotLayout with the
// RiffForm check becomes "not the DV AVI layout the joiner reads (RIFF form)".
std::string EntryReasonText(const SegmentEntryReport& entry) {
    std::string text = Pick(kReasons, static_cast<uint32_t>(entry.reason)).text;
    switch (entry.reason) {
    case EntryReason::NotLayout:
        if (entry.check != LayoutCheck::None) text += std::string(" (") + LayoutCheckText(entry.check) + ")";
        break;
    case EntryReason::CannotOpen:
    case EntryReason::ReadFailed:
    case EntryReason::NotRegularFile:
        // A cause of NotRegularFile would only repeat the reason, so it is not added; another
        // cause kept under that reason, such as IsFolder, is.
        if (entry.error.Failed() && entry.error.cause != FileCause::NotRegularFile)
            text += std::string(" (") + FileCauseText(entry.error.cause) + ")";
        break;
    case EntryReason::NotAdmitted:
        if (!entry.detail.empty()) text += ": " + entry.detail;
        break;
    // Only a known size of 0 replaces the table's words; an unknown size, -1, keeps them.
    case EntryReason::TooShort:
        // Nothing written at all is another matter than a header cut short.
        if (entry.fileSize == 0) text = "empty (0 bytes)";
        break;
    default:
        break;
    }
    return text;
}

std::string ListProblemText(const LoadReport& report) {
    switch (report.listProblem) {
    case ListProblem::None:
        return "";
    case ListProblem::CannotOpen:
        return std::string("the list file cannot be opened (") + FileCauseText(report.listError.cause) + ")";
    case ListProblem::NoMagic:
        return "the list file has no DZDV/DZMP magic on its first line";
    case ListProblem::NoEntries:
        return "the list file names no segment";
    case ListProblem::ReadFailed:
        return std::string("reading the list file failed (") + FileCauseText(report.listError.cause) + ")";
    case ListProblem::BadName:
        return "the list file's name cannot be represented as a path here";
    }
    // Reached only by a value outside the enum, since every named case returns.
    return "";
}

void SetOpenFailure(SegmentEntryReport* entry, const FileError& error) {
    entry->state = EntryState::Skipped;
    // Stored before the cause is looked at, so that reasons covering several causes, such as
    // CannotOpen, still carry the exact one for EntryReasonText.
    entry->error = error;
    switch (error.cause) {
    case FileCause::NotFound:
        entry->reason = EntryReason::Missing;
        break;
    case FileCause::IsFolder:
    case FileCause::NotRegularFile:
        entry->reason = EntryReason::NotRegularFile;
        break;
    case FileCause::NameTooLong:
        entry->reason = EntryReason::PathTooLong;
        break;
    case FileCause::BadName:
        entry->reason = EntryReason::BadName;
        break;
    case FileCause::IsTheList:
        // The reason says it all; no open failed.
        entry->reason = EntryReason::ListItself;
        entry->error = FileError{};
        break;
    default:
        entry->reason = EntryReason::CannotOpen;
        break;
    }
}

// These are the reasons SetOpenFailure can set, apart from ListItself, where no open failed. A
// reason added there for a failed open belongs here too.
bool IsOpenFailure(EntryReason reason) {
    switch (reason) {
    case EntryReason::Missing:
    case EntryReason::NotRegularFile:
    case EntryReason::CannotOpen:
    case EntryReason::PathTooLong:
    case EntryReason::BadName:
        return true;
    default:
        return false;
    }
}

// The result is in units of 100 ns, with fractions cut off: 25 frames at 25/1 give 10000000, one
// second, and 30000 frames at 30000/1001 give 10010000000, or 1001 seconds. No frames at a valid
// rate last 0, not -1.
int64_t FramesDuration(int64_t frames, uint32_t rateNumerator, uint32_t rateDenominator) {
    if (frames < 0 || rateNumerator == 0 || rateDenominator == 0) return -1;
    // Not in 64-bit integers: 2^32 frames of a 2^32 scale would pass them.
    const long double units = static_cast<long double>(frames) * 1e7L * rateDenominator / rateNumerator;
    // The bound lies just under 2^63, about 9.22e18; converting a larger value to int64_t would be
    // undefined, so it is reported as unknown.
    return units >= 9.2e18L ? -1 : static_cast<int64_t>(units);
}

// MpegSegmentJoiner::Build asks this after each failed open: a failing result drops the whole
// build, because the entries after it would fail alike, while S_OK lets it go on to the next
// entry.
HRESULT ProcessLimitResult(const FileError& error) {
    if (error.cause == FileCause::TooManyOpenFiles) return HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES);
    if (error.cause == FileCause::OutOfMemory) return E_OUTOFMEMORY;
    return S_OK;
}

}  // namespace qm
