#include "tools/CatCommand.h"

#include <cerrno>
#include <cstring>

#include "joiners/ReadFailureText.h"
#include "tools/ExitCodes.h"
#include "tools/HresultText.h"
#include "tools/OutputFile.h"
#include "tools/OutputTarget.h"
#include "tools/OverwritePolicy.h"
#include "tools/ProgressBar.h"
#include "tools/Recording.h"
#include "tools/SegmentCopier.h"
#include "tools/Utf8Text.h"

namespace qm::tool {

// Writing over a segment or the list would destroy what is being read.
// Standard output counts too: a shell's redirection may name a segment.
bool RefuseOverwrite(const std::string& name, const std::string& outPath, const Recording& recording, std::FILE* err) {
    const bool toStandardOutput = outPath == "-";
    const std::string shown = toStandardOutput ? "standard output" : "'" + ShownPath(outPath) + "'";
    auto same = [&](const std::string& input) {
        return toStandardOutput ? IsStandardOutput(input) : NamesSameFile(outPath, input);
    };
    if (same(name)) {
        std::fprintf(err, "quillmark: refusing to write %s: it is the file being read\n", shown.c_str());
        return true;
    }
    auto refuse = [&](size_t listIndex) {
        std::fprintf(err, "quillmark: refusing to write %s: it is segment %s of the recording\n", shown.c_str(),
                     std::to_string(listIndex + 1).c_str());
        return true;
    };
    // The segments the load opened are asked through their open files: a
    // second lookup of every name would cost as much again as the load on
    // slow storage. The few entries skipped for what they hold are still
    // files of the list, looked up by name.
    // A segment left for its first read is asked through what its folder's
    // listing said: its identity where the listing tells it (Linux); where
    // it does not (Windows), only a segment listed at the output's size can
    // be the output, and that one is opened now to tell.
    const SegmentJoiner* joiner = recording.source.Joiner();
    FileStat output;
    const bool outputExists = OutputFacts(outPath, &output);
    for (int s = 0; joiner && s < joiner->SegmentCount(); ++s) {
        int listIndex = 0;
        int64_t size = 0;
        if (!joiner->SegmentInfo(s, &listIndex, &size, nullptr)) continue;
        const ReadOnlyFile* file = joiner->SegmentFileAt(s);
        const FileKey listed = file ? FileKey{} : joiner->SegmentKeyAt(s);
        if (!file && listed.known) {
            if (outputExists && listed.SameFileAs(FileKey{true, output.device, output.file}))
                return refuse(static_cast<size_t>(listIndex));
            continue;
        }
        if (!file && outputExists && output.size == size) file = joiner->OpenedSegmentFileAt(s);
        if (file && OutputIsFile(outPath, *file)) return refuse(static_cast<size_t>(listIndex));
    }
    const auto& entries = recording.report.entries;
    for (size_t i = 0; i < recording.list.size(); ++i) {
        const bool examined = i < entries.size() && entries[i].state == EntryState::Skipped &&
                              entries[i].reason != EntryReason::Missing &&
                              entries[i].reason != EntryReason::BeyondLimit &&
                              entries[i].reason != EntryReason::NotReached;
        if (examined && same(recording.list[i])) return refuse(i);
    }
    return false;
}

namespace {

// ": segment 3 'c.mpg' at byte 1000: holds fewer bytes than ..." where the
// stream told which segment ended the copy; otherwise fallback.
std::string SegmentFailureText(const Recording& recording, const ReadFailure& failure, const std::string& fallback) {
    int listIndex = -1;
    const SegmentJoiner* joiner = recording.source.Joiner();
    if (!failure.Failed() || !joiner || !joiner->SegmentInfo(failure.segment, &listIndex, nullptr, nullptr) ||
        listIndex < 0 || static_cast<size_t>(listIndex) >= recording.list.size())
        return fallback;
    return ": " + ReadFailureText(ShownPath(recording.list[static_cast<size_t>(listIndex)]), failure);
}

}  // namespace

int FailCopy(std::FILE* err, OutputFile& output, const std::string& why) {
    std::fprintf(err, "quillmark: %s\n", why.c_str());
    std::fprintf(err, "quillmark: %s\n", output.Discard().c_str());
    return 1;
}

int RunCat(const std::vector<std::string>& names, const ToolOptions& options, std::FILE* err) {
    const std::string& outPath = options.output;
    const std::string name = ShownName(names);
    Recording recording;
    recording.source.SetOpenOnRead(OpenOnReadOf(options));
    // A copy shows no duration or picture facts: the load need not read the
    // stream's ends for them before the first byte.
    recording.source.SetReadsStreamFacts(false);
    if (FAILED(recording.Load(names, options.filesInFlight))) {
        std::fprintf(err, "quillmark: %s\n", LoadFailureText(name, recording).c_str());
        return 1;
    }
    if (WarnSkipped(recording, options.Warnings(err)) > 0 && options.strict) {
        std::fprintf(
            err,
            "quillmark: --strict: segments or parts of them were left out, or the list was cut; nothing written\n");
        return kExitIncomplete;
    }
    if (RefuseOverwrite(name, outPath, recording, err)) return 1;
    if (!MayReplace(outPath, options.overwrite, err)) return 1;

    // Before anything is created, so that no interruption can leave a
    // temporary file behind.
    CatchInterruptions();
    OutputFile output;
    if (!output.Open(outPath)) {
        std::fprintf(err, "quillmark: cannot create '%s': %s\n", ShownPath(outPath).c_str(), std::strerror(errno));
        return 1;
    }

    SegmentCopier copier(recording.source.Stream(), recording.source.Joiner(), output);
    ProgressBar progress(options.quiet > 0 ? nullptr : err, recording.source.Stream().Size(nullptr));
    const SegmentCopier::Outcome outcome = copier.Run(progress);
    const int64_t done = copier.Copied();
    const std::string at = std::to_string(done);
    if (const int signal = Interruption()) {
        progress.Finish(done);
        FailCopy(err, output, "interrupted at virtual offset " + at + " of " + std::to_string(copier.Total()));
        return kExitSignalBase + signal;
    }
    if (outcome != SegmentCopier::Outcome::Done) {
        progress.Finish(done);
        if (outcome == SegmentCopier::Outcome::ReadFailed)
            return FailCopy(err, output,
                            "read failed at virtual offset " + at + ": " + HresultText(copier.ReadResult()));
        if (outcome == SegmentCopier::Outcome::EndedEarly)
            return FailCopy(err, output,
                            "the segments ended early, at virtual offset " + at + " of " +
                                std::to_string(copier.Total()) +
                                SegmentFailureText(recording, copier.EndedEarlyBecause(),
                                                   " (a segment file shrank or failed to read)"));
        return FailCopy(err, output,
                        "cannot write '" + ShownPath(outPath) + "': " + std::strerror(copier.WriteError()));
    }
    if (!output.Finish()) {
        progress.Finish(done);
        return FailCopy(err, output, "cannot write '" + ShownPath(outPath) + "': " + std::strerror(errno));
    }
    progress.Finish(done);
    return 0;
}

}  // namespace qm::tool
