#include "tools/Recording.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/ReadOnlyFile.h"
#include "joiners/SegmentOpener.h"
#include "core/FilesInFlight.h"
#include "core/MediaSubtypes.h"
#include "core/PrintableText.h"
#include "core/ReadSegmentList.h"
#include "tools/CommandLine.h"
#include "tools/DescriptorLimit.h"
#include "tools/OutputTarget.h"
#include "tools/SystemErrorText.h"
#include "tools/UnacceptedFile.h"
#include "tools/Utf8Text.h"

namespace qm::tool {

namespace {

// Where the name itself cannot be used as it stands; "" when it can. Asked
// before the load: the reader would open another file.
std::string NameProblem(const std::string& name) {
#ifndef _WIN32
    // The reader takes '\' for a folder separator, as lists written on
    // Windows need: a file whose own name holds one would be another file.
    FileIdentity identity;
    if (name.find('\\') != std::string::npos && IdentifyFile(name, &identity))
        return "its name holds '\\', which lists read as a folder separator (rename it, or name it through a "
               "symbolic link without one)";
#else
    (void)name;
#endif
    return "";
}

// Where the name is a folder, what to do instead; "" where it is not. Asked
// only of a name the load did not take as a file (a folder never opens as
// one): on slow storage each question is a round trip.
std::string FolderProblem(const std::string& name) {
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::u8path(name), error))
        return "it is a folder; 'quillmark list -o LIST.dzl FILE...' writes a list of the files in it";
    return "";
}

// A list saved as UTF-16 (Notepad's "Unicode") holds its magic with a zero
// byte after (or before) each letter: said so, with what to do.
std::string Utf16ListText(const std::string& name) {
    unsigned char head[4] = {};
    ReadOnlyFile file = ReadOnlyFile::Open(name);
    const FileResult<uint32_t> got = file.IsOpen() ? file.ReadAt(0, head, sizeof head) : FileResult<uint32_t>(0u);
    if (!got || got.Value() < 4) return "";
    const bool little = (head[0] == 0xFF && head[1] == 0xFE) || (head[0] != 0 && head[1] == 0 && head[3] == 0);
    const bool big = (head[0] == 0xFE && head[1] == 0xFF) || (head[0] == 0 && head[1] != 0 && head[2] == 0);
    if (!little && !big) return "";
    return std::string(": it is UTF-16 text (") + (little ? "little" : "big") +
           "-endian; Notepad's \"Unicode\"), which lists are not: save it as ANSI or UTF-8";
}

}  // namespace

bool Recording::NameRefused(const std::string& name) {
    nameProblem = NameProblem(name);
    if (nameProblem.empty()) return false;
    Refuse(name);
    return true;
}

void Recording::Refuse(const std::string& shownName) {
    report = LoadReport{};
    report.listName = shownName;
    subtypeName = nullptr;
    hasJoiner = false;
    listResult = E_INVALIDARG;
}

HRESULT Recording::FolderRefused(const std::string& name, HRESULT built) {
    if (SUCCEEDED(built)) return built;
    nameProblem = FolderProblem(name);
    if (nameProblem.empty()) return built;
    Refuse(name);
    return listResult;
}

HRESULT Recording::Load(const std::string& name, int filesInFlight) {
    if (NameRefused(name)) return listResult;
    // Every segment stays open while the recording is loaded.
    RaiseDescriptorLimit();
    listResult = ReadSegmentList(name, &list, &report);
    return FolderRefused(name, Build(filesInFlight));
}

HRESULT Recording::Load(const std::vector<std::string>& names, int filesInFlight) {
    if (names.size() == 1) return Load(names.front(), filesInFlight);
    report = LoadReport{};
    report.listName = ShownName(names);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // A list is joined alone: its entries are relative to its own folder.
        nameProblem = IsSegmentListName(name) ? "'" + ShownPath(name) +
                                                    "' is a segment list; a list is given alone, "
                                                    "not among the files to join"
                                              : NameProblem(name);
        if (!nameProblem.empty()) {
            if (nameProblem.front() != '\'') nameProblem = "'" + ShownPath(name) + "': " + nameProblem;
            // A folder named before it is told first, as the names come.
            for (size_t j = 0; j < i; ++j) {
                if (const std::string folder = FolderProblem(names[j]); !folder.empty()) {
                    nameProblem = "'" + ShownPath(names[j]) + "': " + folder;
                    break;
                }
            }
            return listResult = E_INVALIDARG;
        }
    }
    RaiseDescriptorLimit();
    // What ReadSegmentList makes of a list in the current folder naming them.
    list = names;
    report.result = listResult = S_OK;
    for (const std::string& name : names) {
        report.entries.emplace_back();
        report.entries.back().path = name;
    }
    const HRESULT built = Build(filesInFlight);
    // A file the load took is no folder: only the others are asked.
    for (size_t i = 0; i < names.size(); ++i) {
        if (i < report.entries.size() && report.entries[i].state == EntryState::Accepted) continue;
        nameProblem = FolderProblem(names[i]);
        if (nameProblem.empty()) continue;
        nameProblem = "'" + ShownPath(names[i]) + "': " + nameProblem;
        Refuse(ShownName(names));
        return listResult;
    }
    return built;
}

HRESULT Recording::LoadEntries(const std::string& name, SegmentList entries, LoadReport listReport, int filesInFlight) {
    if (NameRefused(name)) return listResult;
    RaiseDescriptorLimit();
    list = std::move(entries);
    report = std::move(listReport);
    listResult = report.result;
    return FolderRefused(name, Build(filesInFlight));
}

HRESULT Recording::Build(int filesInFlight) {
    hintFolders.Clear();
    source.SetFilesInFlight(filesInFlight);
    filesInFlightUsed = filesInFlight > 0 ? filesInFlight : ConfiguredFilesInFlight();
    buildResult = source.LoadSegmentList(list, report);
    report = source.LastReport();
    if (FAILED(listResult)) return listResult;
    subtypeName = SubtypeName(source.Subtype());
    hasJoiner = source.HasJoiner();
    return buildResult;
}

SegmentSourceCore::OpenOnReadChoice OpenOnReadOf(const ToolOptions& options) {
    using Choice = SegmentSourceCore::OpenOnReadChoice;
    if (options.strict) return Choice::Off;
    return options.openOnRead ? Choice::On : Choice::Setting;
}

std::string ShownName(const std::vector<std::string>& names) {
    if (names.size() == 1) return names.front();
    if (names.empty()) return "";
    return names.front() + " ... " + names.back() + " (" + std::to_string(names.size()) + " files)";
}

int FilesInFlightFromEnvironment(std::FILE* warnings) {
    const char* text = std::getenv("QUILLMARK_FILES_IN_FLIGHT");
    if (!text || !*text) return 0;
    int n = 0;
    if (WholeNumber(text, SegmentOpener::kMinFilesInFlight, SegmentOpener::kMostFilesInFlight, &n)) return n;
    // Out of range is taken to the nearest bound, anything else is the default.
    n = FilesInFlightFromText(text);
    if (warnings)
        std::fprintf(warnings,
                     "quillmark: warning: QUILLMARK_FILES_IN_FLIGHT is '%s', not a whole number from %d to %d; "
                     "%d %s opened at once\n",
                     PrintableText(text).c_str(), SegmentOpener::kMinFilesInFlight, SegmentOpener::kMostFilesInFlight,
                     n, n == 1 ? "file is" : "files are");
    return n;
}

std::string LoadFailureText(const std::string& name, const Recording& recording) {
    const LoadReport& report = recording.report;
    const std::string shown = "'" + ShownPath(name) + "'";
    if (!recording.nameProblem.empty()) return "cannot use " + shown + ": " + recording.nameProblem;
    if (FAILED(recording.listResult)) {
        std::string why = IsSegmentListName(name) ? ListProblemText(report) : "the name cannot be used";
        if (why.empty()) why = "the list file cannot be read";
        if (report.listProblem == ListProblem::NoMagic) why += Utf16ListText(name);
        return "cannot read " + shown + ": " + why + FailureCodeText(recording.listResult, report.listError);
    }
    // A failure of the process, not of a segment: said as such, with the entry it stopped at.
    for (size_t i = 0; i < report.entries.size(); ++i) {
        const SegmentEntryReport& e = report.entries[i];
        if (!e.error.IsProcessLimit()) continue;
        std::string why = FileCauseText(e.error.cause);
        if (e.error.cause == FileCause::TooManyOpenFiles && !DescriptorLimitText().empty())
            why += ": " + DescriptorLimitText();
        return "cannot join " + shown + ": " + why + " (segment " + std::to_string(i + 1) + " '" + ShownPath(e.path) +
               "' could not be opened)" + FailureCodeText(recording.buildResult, e.error);
    }
    if (!recording.subtypeName) {
        std::string why = "no segment opens as a stream of a known type";
        const SegmentEntryReport* first = report.entries.empty() ? nullptr : &report.entries.front();
        const bool skipped = first && first->state == EntryState::Skipped;
        // A single file: what kept it from joining, in words. Of a list (or
        // files given), what became of its first entry, by its name (the rest
        // are warned of).
        if (skipped && report.entries.size() == 1 && !report.isList)
            why = EntryWhy(recording, *first);
        else if (skipped)
            why = std::string(report.entries.size() == 1 ? "its only entry '" : "the first entry '") +
                  ShownPath(first->path) + "' was skipped (" + EntryWhy(recording, *first) + ")" +
                  (report.entries.size() == 1 ? "" : " and " + why);
        return "cannot join " + shown + ": " + why + FailureCodeText(recording.buildResult, FileError{});
    }
    if (!recording.hasJoiner) return "cannot make a joiner" + FailureCodeText(recording.buildResult, FileError{});
    return "cannot join " + shown + ": no segment file could be opened and used" +
           FailureCodeText(recording.buildResult, FileError{});
}

std::string EntryWhy(const Recording& recording, const SegmentEntryReport& entry) {
    if (entry.reason == EntryReason::UnknownType) return UnacceptedFileText(entry.path, entry.fileSize);
    return EntryWhyText(entry) + MissingEntryHint(recording.report, entry, recording.hintFolders);
}

int WarnSkipped(const Recording& recording, std::FILE* err) {
    int lines = 0;
    const LoadReport& report = recording.report;
    for (size_t i = 0; i < report.entries.size(); ++i) {
        const SegmentEntryReport& e = report.entries[i];
        if (e.state != EntryState::Skipped || e.reason == EntryReason::BeyondLimit) continue;
        if (err)
            std::fprintf(err, "quillmark: warning: segment %zu '%s' skipped: %s\n", i + 1, ShownPath(e.path).c_str(),
                         EntryWhy(recording, e).c_str());
        ++lines;
    }
    for (size_t i = 0; i < report.entries.size(); ++i)
        for (const Omission& o : report.entries[i].omissions) {
            if (err)
                std::fprintf(err, "quillmark: warning: segment %zu '%s': %s\n", i + 1,
                             ShownPath(report.entries[i].path).c_str(), OmissionText(o).c_str());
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
