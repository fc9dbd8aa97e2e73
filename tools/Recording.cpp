#include "tools/Recording.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/FilesInFlight.h"
#include "core/MediaSubtypes.h"
#include "core/ReadSegmentList.h"
#include "tools/DescriptorLimit.h"
#include "tools/OutputTarget.h"
#include "tools/SystemErrorText.h"

namespace qm::tool {

namespace {

// Where the name itself cannot be used as it stands; "" when it can.
std::string NameProblem(const std::string& name) {
#ifndef _WIN32
    // The reader takes '\' for a folder separator, as lists written on
    // Windows need: a file whose own name holds one would be another file.
    FileIdentity identity;
    if (name.find('\\') != std::string::npos && IdentifyFile(name, &identity))
        return "its name holds '\\', which lists read as a folder separator (rename it, or name it through a "
               "symbolic link without one)";
#endif
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::u8path(name), error))
        return "it is a folder; 'quillmark list -o LIST.dzl FILE...' writes a list of the files in it";
    return "";
}

}  // namespace

HRESULT Recording::Load(const std::string& name, int filesInFlight) {
    nameProblem = NameProblem(name);
    if (!nameProblem.empty()) {
        report = LoadReport{};
        report.listName = name;
        return listResult = E_INVALIDARG;
    }
    // Every segment stays open while the recording is loaded.
    RaiseDescriptorLimit();
    listResult = ReadSegmentList(name, &list, &report);
    return Build(filesInFlight);
}

HRESULT Recording::LoadEntries(const std::string& name, SegmentList entries, LoadReport listReport, int filesInFlight) {
    nameProblem = NameProblem(name);
    if (!nameProblem.empty()) {
        report = LoadReport{};
        report.listName = name;
        return listResult = E_INVALIDARG;
    }
    RaiseDescriptorLimit();
    list = std::move(entries);
    report = std::move(listReport);
    listResult = report.result;
    return Build(filesInFlight);
}

HRESULT Recording::Build(int filesInFlight) {
    // The option first, then the tool's environment; else the load's own default.
    if (filesInFlight <= 0)
        if (const char* text = std::getenv("QUILLMARK_FILES_IN_FLIGHT")) filesInFlight = FilesInFlightFromText(text);
    source.SetFilesInFlight(filesInFlight);
    buildResult = source.LoadSegmentList(list, report);
    report = source.LastReport();
    if (FAILED(listResult)) return listResult;
    subtypeName = SubtypeName(source.Subtype());
    hasJoiner = source.HasJoiner();
    return buildResult;
}

std::string LoadFailureText(const std::string& name, const Recording& recording) {
    const LoadReport& report = recording.report;
    if (!recording.nameProblem.empty()) return "cannot use '" + name + "': " + recording.nameProblem;
    if (FAILED(recording.listResult)) {
        std::string why = IsSegmentListName(name) ? ListProblemText(report) : "the name cannot be used";
        if (why.empty()) why = "the list file cannot be read";
        return "cannot read '" + name + "': " + why + FailureCodeText(recording.listResult, report.listError);
    }
    // A failure of the process, not of a segment: said as such, with the entry it stopped at.
    for (size_t i = 0; i < report.entries.size(); ++i) {
        const SegmentEntryReport& e = report.entries[i];
        if (!e.error.IsProcessLimit()) continue;
        std::string why = FileCauseText(e.error.cause);
        if (e.error.cause == FileCause::TooManyOpenFiles && !DescriptorLimitText().empty())
            why += ": " + DescriptorLimitText();
        return "cannot join '" + name + "': " + why + " (segment " + std::to_string(i + 1) + " '" + e.path +
               "' could not be opened)" + FailureCodeText(recording.buildResult, e.error);
    }
    const FileError first = report.entries.empty() ? FileError{} : report.entries.front().error;
    if (!recording.subtypeName) {
        std::string why = "no segment opens as a stream of a known type";
        // For a list, what became of its first entry too (the rest are warned of).
        if (report.entries.size() > 1)
            why = "the first entry '" + report.entries.front().path + "' was skipped (" +
                  EntryWhyText(report.entries.front()) + ") and " + why;
        // A single file: what kept it from opening, in words.
        else if (report.entries.size() == 1 && first.Failed())
            why = EntryWhyText(report.entries.front());
        return "cannot join '" + name + "': " + why + FailureCodeText(recording.buildResult, FileError{});
    }
    if (!recording.hasJoiner) return "cannot make a joiner" + FailureCodeText(recording.buildResult, FileError{});
    return "cannot join '" + name + "': no segment file could be opened and used" +
           FailureCodeText(recording.buildResult, FileError{});
}

int WarnSkipped(const Recording& recording, std::FILE* err) {
    int lines = 0;
    const LoadReport& report = recording.report;
    for (size_t i = 0; i < report.entries.size(); ++i) {
        const SegmentEntryReport& e = report.entries[i];
        if (e.state != EntryState::Skipped || e.reason == EntryReason::BeyondLimit) continue;
        if (err)
            std::fprintf(err, "quillmark: warning: segment %zu '%s' skipped: %s\n", i + 1, e.path.c_str(),
                         EntryWhyText(e).c_str());
        ++lines;
    }
    for (size_t i = 0; i < report.entries.size(); ++i)
        for (const Omission& o : report.entries[i].omissions) {
            if (err)
                std::fprintf(err, "quillmark: warning: segment %zu '%s': %s\n", i + 1, report.entries[i].path.c_str(),
                             OmissionText(o).c_str());
            ++lines;
        }
    if (report.truncated) {
        if (err)
            std::fprintf(err, "quillmark: warning: the list names %lld entries past the 1000th; they are left out\n",
                         static_cast<long long>(report.entriesPastLimit));
        ++lines;
    }
    return lines;
}

}  // namespace qm::tool
