// A recording as the tool opens it: the segment list of the name it was
// given, loaded into a segment source as the filter loads it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformTypes.h"
#include "joiners/LoadReport.h"
#include "joiners/SegmentJoiner.h"
#include "joiners/SegmentList.h"
#include "core/SegmentSourceCore.h"
#include "tools/MissingEntryHint.h"
#include "tools/ToolOptions.h"

namespace qm::tool {

struct Recording {
    SegmentList list;
    SegmentSourceCore source;
    const char* subtypeName = nullptr;  // of the first segment; null when not recognised
    bool hasJoiner = false;             // false when loading failed before Build
    HRESULT listResult = E_FAIL;        // of reading the list
    HRESULT buildResult = E_FAIL;       // of probing, making and building the joiner
    LoadReport report;                  // what the load made of each entry and why
    int filesInFlightUsed = 0;          // the files the load opened at once, at most
    std::string nameProblem;            // why the name given cannot be used as it stands; "" when it can
    // The folders the messages about this load looked in, each listed once
    // per load; the messages are made of a loaded recording, and fill it.
    mutable FolderListings hintFolders;

private:
    HRESULT Build(int filesInFlight);
    // True, with the report and result of a load that failed on it, when the
    // name cannot be used as it stands.
    bool NameRefused(const std::string& name);
    // The name given cannot be used (nameProblem says why): nothing loaded
    // is reported, as when the load never ran.
    void Refuse(const std::string& shownName);
    // A load that failed on a name that is a folder is refused for that
    // (nameProblem says so); otherwise built as it stands.
    HRESULT FolderRefused(const std::string& name, HRESULT built);

public:
    // Reads the list and builds the joiner, opening up to filesInFlight
    // segments at once (0: the load's default); the first failure it met, or S_OK.
    HRESULT Load(const std::string& name, int filesInFlight = 0);
    // The names the command line gave: one list or media file as above, or
    // several media files joined in the order given, as a list naming them
    // in the current folder would join them.
    HRESULT Load(const std::vector<std::string>& names, int filesInFlight = 0);
    // The same for entries read already (a followed list's complete lines),
    // with the report of that reading (its result the list's).
    HRESULT LoadEntries(const std::string& name, SegmentList entries, LoadReport listReport, int filesInFlight = 0);
};

// When a load of the command's opens its segments: --strict opens every one
// at the load (a segment that cannot be opened is then refused before
// anything is written); --open-on-read each but the first at its first read;
// otherwise as the user's setting says (Windows' registry value).
SegmentSourceCore::OpenOnReadChoice OpenOnReadOf(const ToolOptions& options);

// How messages and the report name what was given: the one name, or
// "a.avi ... c.avi (3 files)".
std::string ShownName(const std::vector<std::string>& names);

// The segment files a load opens at once as QUILLMARK_FILES_IN_FLIGHT sets
// it, 0 where it is not set; a value the option would refuse is warned of
// once (to warnings, unless null) with the value used instead.
int FilesInFlightFromEnvironment(std::FILE* warnings);

// One line saying why a load failed: the cause in words, then the result code.
std::string LoadFailureText(const std::string& name, const Recording& recording);

// Why an entry was skipped, in words: its reason with the system's error,
// what a file of no known kind is, a file beside the list it may have meant.
std::string EntryWhy(const Recording& recording, const SegmentEntryReport& entry);

// One warning line per skipped entry and one for a list cut at its 1000th
// entry, to err (none when err is null). The number of lines it holds.
int WarnSkipped(const Recording& recording, std::FILE* err);

}  // namespace qm::tool
