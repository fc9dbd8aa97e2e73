#include "tools/Recording.h"

#include <cstdio>

#include "core/ReadSegmentList.h"
#include "core/MediaSubtypes.h"
#include "tools/DescriptorLimit.h"
#include "tools/HresultText.h"

namespace qm::tool {

HRESULT Recording::Load(const std::string& name) {
    // Every segment stays open while the recording is loaded.
    RaiseDescriptorLimit();
    listResult = ReadSegmentList(name, &list, &report);
    buildResult = source.LoadSegmentList(list, report);
    report = source.LastReport();
    if (FAILED(listResult)) return listResult;
    subtypeName = SubtypeName(source.Subtype());
    hasJoiner = source.HasJoiner();
    return buildResult;
}

std::string LoadFailureText(const std::string& name, const Recording& recording) {
    const LoadReport& report = recording.report;
    if (FAILED(recording.listResult)) {
        std::string why = IsSegmentListName(name) ? ListProblemText(report) : "the name cannot be used";
        if (why.empty()) why = "the list file cannot be read";
        return "cannot read '" + name + "': " + why + ": " + HresultText(recording.listResult);
    }
    // A failure of the process, not of a segment: said as such, with the entry it stopped at.
    for (size_t i = 0; i < report.entries.size(); ++i) {
        const SegmentEntryReport& e = report.entries[i];
        if (!e.error.IsProcessLimit()) continue;
        std::string why = FileCauseText(e.error.cause);
        if (e.error.cause == FileCause::TooManyOpenFiles && !DescriptorLimitText().empty())
            why += ": " + DescriptorLimitText();
        return "cannot join '" + name + "': " + why + " (segment " + std::to_string(i + 1) + " '" + e.path +
               "' could not be opened, code " + std::to_string(e.error.code) + "): " +
               HresultText(recording.buildResult);
    }
    if (!recording.subtypeName) {
        std::string why = "no segment opens as a stream of a known type";
        // For a list, what became of its first entry too (the rest are warned of).
        if (report.entries.size() > 1)
            why = "the first entry '" + report.entries.front().path + "' was skipped (" +
                  EntryReasonText(report.entries.front()) + ") and " + why;
        return "cannot join '" + name + "': " + why + ": " + HresultText(recording.buildResult);
    }
    if (!recording.hasJoiner) return "cannot make a joiner: " + HresultText(recording.buildResult);
    return "cannot join '" + name + "': no segment file could be opened and used: " +
           HresultText(recording.buildResult);
}

int WarnSkipped(const Recording& recording, std::FILE* err) {
    int lines = 0;
    const LoadReport& report = recording.report;
    for (size_t i = 0; i < report.entries.size(); ++i) {
        const SegmentEntryReport& e = report.entries[i];
        if (e.state != EntryState::Skipped || e.reason == EntryReason::BeyondLimit) continue;
        std::fprintf(err, "quillmark: warning: segment %zu '%s' skipped: %s\n", i + 1, e.path.c_str(),
                     EntryReasonText(e).c_str());
        ++lines;
    }
    if (report.truncated) {
        std::fprintf(err, "quillmark: warning: the list names %lld entries past the 1000th; they are left out\n",
                     static_cast<long long>(report.entriesPastLimit));
        ++lines;
    }
    return lines;
}

}  // namespace qm::tool
