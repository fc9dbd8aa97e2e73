// A recording as the tool opens it: the segment list of the name it was
// given, loaded into a segment source as the filter loads it.
#pragma once

#include <memory>
#include <string>

#include "platform/PlatformTypes.h"
#include "joiners/LoadReport.h"
#include "joiners/SegmentJoiner.h"
#include "joiners/SegmentList.h"
#include "core/SegmentSourceCore.h"

namespace qm::tool {

struct Recording {
    SegmentList list;
    SegmentSourceCore source;
    const char* subtypeName = nullptr;  // of the first segment; null when not recognised
    bool hasJoiner = false;             // false when loading failed before Build
    HRESULT listResult = E_FAIL;        // of reading the list
    HRESULT buildResult = E_FAIL;       // of probing, making and building the joiner
    LoadReport report;                  // what the load made of each entry and why
    std::string nameProblem;            // why the name given cannot be used as it stands; "" when it can

    // Reads the list and builds the joiner, opening up to filesInFlight
    // segments at once (0: the user's setting); the first failure it met, or S_OK.
    HRESULT Load(const std::string& name, int filesInFlight = 0);
    // The same for entries read already (a followed list's complete lines),
    // with the report of that reading (its result the list's).
    HRESULT LoadEntries(const std::string& name, SegmentList entries, LoadReport listReport, int filesInFlight = 0);

private:
    // Builds the joiner of the list read.
    HRESULT Build(int filesInFlight);
};

// One line saying why a load failed: the cause in words, then the result code.
std::string LoadFailureText(const std::string& name, const Recording& recording);

// The exit status of a load that skipped something under --strict.
constexpr int kIncompleteExit = 3;

// One warning line per skipped entry and one for a list cut at its 1000th
// entry, to err (none when err is null). The number of lines it holds.
int WarnSkipped(const Recording& recording, std::FILE* err);

}  // namespace qm::tool
