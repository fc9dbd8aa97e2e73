// What a load made of each entry of its list, and why: the report that the
// list reading, the joiners and the segment source fill in beside the result
// code they return, and that the tool, the filter's info interface and its
// property page show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileError.h"
#include "platform/FileKey.h"
#include "platform/PlatformTypes.h"

namespace qm {

enum class EntryState : uint32_t { Accepted = 0, Skipped = 1 };

enum class EntryReason : uint32_t {
    Accepted = 0,
    Missing,         // the file does not exist
    NotRegularFile,  // a folder, a FIFO, a device
    CannotOpen,      // opening failed otherwise; the file error says why
    TooShort,        // shorter than the layout needs
    NotLayout,       // not the DV AVI layout the joiner reads; the check says which test failed
    IndexFull,       // its index chunks would carry the joined index past its 2014 chunks
    BeyondLimit,     // past the 1000th entry
    ReadFailed,      // a read failed during the build; the file error says why
    Changed,         // it changed between the build's two passes
    PathTooLong,     // the full path is longer than the platform takes
    BadName,         // the name cannot be represented as a path on this platform
    UnknownType,     // not a stream of a known type (an entry before the one that decides the type)
    NotReached,      // the load failed before it came to this entry
    NotAdmitted,     // an AVI segment of another layout the joiner leaves out; the detail says why
    NoSemicolon,     // its list line has no ';' after the name, so the line's end became part of it
    ListItself,      // the name leads to the list file being loaded
};

// Which test of the DV AVI header layout a segment failed.
enum class LayoutCheck : uint32_t {
    None = 0,
    RiffForm,        // no "RIFF" ... "AVI " form at the start
    HeaderSize,      // the header does not end at 0x8000 (movi LIST at 0x7ff4)
    IndexPosition,   // an index chunk lies outside the file
    Granularity,     // the padding granularity does not match the first segment's
    ChunkCount,      // the super index names no chunk, or more than it has room for
    SuperIndexSize,  // the super index entries are not the 16-byte layout
};

// What the join leaves out of a segment it accepted.
enum class OmissionKind : uint32_t {
    IndexEntries = 0,  // index entries that name bytes outside the file's movi lists
    IndexChunks,       // standard index chunks the super index names that cannot be read whole
    RiffBytes,         // bytes past the RIFF parts that were read (a cut or unknown part)
    Chunks,            // chunks found by walking the movi list that do not fit it
};

struct Omission {
    OmissionKind kind = OmissionKind::IndexEntries;
    int64_t count = 0;
    std::string why;  // in words, with where in the file
};

// How the chunks of an accepted AVI segment of any layout were found.
enum class SegmentIndex : uint32_t {
    Unknown = 0,  // not such a segment, or not accepted
    None,
    OpenDml,  // its super and standard index chunks
    Idx1,     // its idx1 chunk
    Rebuilt,  // by walking its movi list: it has no usable index
};

// What an accepted AVI segment of any layout brings of one of its streams.
struct StreamEntryReport {
    uint32_t type = 0;     // the stream header's FOURCC: vids, auds, ...
    uint32_t handler = 0;  // its handler FOURCC
    int64_t chunks = 0;
    int64_t length = 0;  // in the stream's units (frames, or samples of fixed size)
};

struct SegmentEntryReport {
    std::string path;  // as the list names it, after the list's folder (UTF-8)
    EntryState state = EntryState::Skipped;
    EntryReason reason = EntryReason::NotReached;
    FileError error;                        // for Missing, NotRegularFile, CannotOpen, ReadFailed
    LayoutCheck check = LayoutCheck::None;  // for NotLayout
    int64_t size = -1;                      // the bytes it brings into the virtual file; -1 unknown
    int64_t start = -1;                     // where they begin there; -1 when not accepted
    int64_t frames = -1;                    // video frames it brings (AVI); -1 unknown
    int64_t indexChunks = -1;               // index chunks it brings (DV AVI); -1 unknown
    std::string detail;                     // for NotAdmitted: which stream or limit differs
    bool noSemicolon = false;               // its list line ends without the ';' that closes the name
    int64_t fileSize = -1;                  // the file's own size when the load looked; -1 unknown
    std::vector<Omission> omissions;        // of an accepted segment: what the join leaves out of it
    bool indexRebuilt = false;              // its chunks were found by walking its movi list
    // With its index rebuilt: it was still being written at the load (no
    // index yet, a RIFF size unset or past its end); what was whole then is served.
    bool beingWritten = false;
    // Of an accepted AVI segment of any layout (index Unknown otherwise):
    SegmentIndex index = SegmentIndex::Unknown;
    int64_t riffParts = -1;   // the RIFF parts it holds
    int64_t cutEntries = -1;  // index entries naming bytes outside the file, left out
    std::vector<StreamEntryReport> streams;
};

// Why a list file gave no entries.
enum class ListProblem : uint32_t {
    None = 0,
    CannotOpen,  // the list file itself; listError says why
    NoMagic,     // no DZDV/DZMP magic on its first line
    NoEntries,   // it names no segment
    ReadFailed,  // reading it failed part way; listError says why
    BadName,     // its name cannot be represented as a path
};

// Which joiner made an AVI recording.
enum class AviJoinerUsed : uint32_t {
    None = 0,     // not an AVI recording, or nothing was joined
    FixedLayout,  // the DV header layout's joiner
    AnyLayout,    // the joiner of AVI segments of any layout
};

// Which television system a DV stream is of, where it is DV.
enum class TvSystem : uint32_t { Unknown = 0, Pal, Ntsc };

// The stream facts the tool and the page show where the stream says them
// (each -1 or 0 where it does not), and how the joiner laid out the joined
// file.
struct StreamFacts {
    int64_t frameCount = -1;  // the video frames of the recording
    int64_t duration = -1;    // in 100 ns units: from the frames and their rate, or from the first and last time stamps
    int64_t indexChunks = -1;                         // the fixed layout's standard index chunks
    uint32_t width = 0, height = 0;                   // of the pictures, from the first header that says them
    uint32_t rateNumerator = 0, rateDenominator = 0;  // frames per second as a fraction
    TvSystem system = TvSystem::Unknown;
    AviJoinerUsed aviJoiner = AviJoinerUsed::None;
    // The fixed layout's; -1 for other joiners.
    int64_t paddedFrameSize = -1;
    int64_t indexRegion = -1;  // bytes of index chunks between the header and the frames
    int64_t dataStart = -1;    // where the first frame starts
    // Any layout's; -1 for other joiners.
    int64_t riffParts = -1;
    int64_t headerBytes = -1;  // the header made in memory

    bool HasRate() const { return rateNumerator != 0 && rateDenominator != 0; }
};

struct LoadReport {
    bool loaded = false;  // set once a load has stored it
    HRESULT result = E_FAIL;
    std::string listName;  // the name loaded, UTF-8
    bool isList = false;   // false for a single media file
    ListProblem listProblem = ListProblem::None;
    FileKey listFile;  // which file the list is: no entry that leads to it is a segment
    FileError listError;
    bool truncated = false;        // entries past the 1000th were left out
    int64_t entriesPastLimit = 0;  // how many; the first 1000 of them are rows too
    std::vector<SegmentEntryReport> entries;
    GUID subtype{};  // GUID_NULL until the first entry is recognised
    int64_t totalLength = 0;
    StreamFacts stream;

    int SkippedCount() const;
    int AcceptedCount() const;
    // True when the joined file lacks anything the list named: a skipped
    // entry, entries past the 1000th, or part of an accepted segment (an
    // index entry, an index chunk, a RIFF part, a chunk). What --strict
    // refuses.
    bool LeftSomethingOut() const;
};

// Short words for the state and reason: "accepted", "skipped"; "missing",
// "not the DV AVI layout (RIFF form)", "cannot be opened (access denied)".
const char* EntryStateText(EntryState state);
std::string EntryReasonText(const SegmentEntryReport& entry);
// Stable keys for machine-read output: "missing", "not-layout", ...
const char* EntryReasonKey(EntryReason reason);
const char* LayoutCheckKey(LayoutCheck check);
const char* LayoutCheckText(LayoutCheck check);
// "3 index entries left out: they name bytes outside the file's movi lists"
std::string OmissionText(const Omission& omission);
// What the join left out of an accepted entry, each part in OmissionText's
// words and a rebuilt index, "; " between them; empty when nothing.
std::string LeftOutText(const SegmentEntryReport& entry);
const char* OmissionKey(OmissionKind kind);
// "fixed-layout", "opendml"; null for None.
const char* AviJoinerKey(AviJoinerUsed joiner);
// "opendml", "idx1", "rebuilt" (walked from its movi list), "none"; null
// for Unknown.
const char* SegmentIndexText(SegmentIndex index);
// "vids dvsd chunks 25 length 25"
std::string StreamEntryText(const StreamEntryReport& stream);
// "the list file cannot be opened (not found)", "... has no DZDV/DZMP magic", ...
std::string ListProblemText(const LoadReport& report);

// The reason for an entry that failed to open, from the platform's cause.
void SetOpenFailure(SegmentEntryReport* entry, const FileError& error);
// Whether the reason says the entry's file could not be opened by its name.
bool IsOpenFailure(EntryReason reason);
// How long frames last at the rate; -1 for no rate or a negative count.
int64_t FramesDuration(int64_t frames, uint32_t rateNumerator, uint32_t rateDenominator);

// What a load that could not open an entry for a reason of the process
// (FileError::IsProcessLimit) fails with: the platform's too-many-open-files
// error as an HRESULT, or E_OUTOFMEMORY. S_OK for any other failure, which
// leaves only that entry out.
HRESULT ProcessLimitResult(const FileError& error);

}  // namespace qm
