/*
 * Copies a recording that may still be growing to an output until the follower reports its end.
 * LoadToFollow loads the entries there are now and turns away what cannot be followed; the output
 * checks come next, and TakeOverLoad then hands the opened segments to the follower. From there
 * RunCatFollow loops: it copies what lies below the current length, flushes, warns of new skips
 * and waits. SIGUSR1 reaches the follower through one shared pointer, which EndOnSignal sets and
 * clears.
 */
#include "tools/FollowCommand.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "joiners/ReadFailureText.h"
#include "core/FollowedRecording.h"
#include "core/StreamKinds.h"
#include "tools/CatCommand.h"
#include "tools/ExitCodes.h"
#include "tools/OutputFile.h"
#include "tools/OutputTarget.h"
#include "tools/OverwritePolicy.h"
#include "tools/Recording.h"
#include "tools/SystemErrorText.h"
#include "tools/Utf8Text.h"

namespace qm::tool {

namespace {

// The most one pass reads, 1,048,576 bytes, so the interruption flag is looked at between chunks
// even when far behind.
constexpr uint32_t kChunk = 1 << 20;
// How long a wait lasts before the interruption flag is looked at again,
// for a signal that came just before the wait began.
constexpr int kLookForSignalsMilliseconds = 1000;

// Read inside a signal handler, hence atomic. Null means there is nothing to end, and the handler
// then does nothing.
std::atomic<FollowedRecording*> endOnSignal{nullptr};

#ifndef _WIN32
extern "C" void EndRecording(int) {
    // End only stores a flag and writes to a pipe: both safe in a handler.
    if (FollowedRecording* recording = endOnSignal.load()) recording->End();
}
#endif

}  // namespace

void WarnLaterSkips(FollowedRecording& follow, std::FILE* warnings) {
    // The skips are taken even when warnings is null, so a quiet run consumes them too.
    for (const SegmentEntryReport& e : follow.TakeSkipped())
        if (warnings)
            std::fprintf(warnings, "quillmark: warning: segment '%s' skipped: %s\n", ShownPath(e.path).c_str(),
                         EntryWhyText(e).c_str());
}

EndOnSignal::EndOnSignal(FollowedRecording& recording) {
    // Set before the handler is installed, so the first SIGUSR1 already finds its recording.
    endOnSignal = &recording;
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = EndRecording;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
#endif
}

EndOnSignal::~EndOnSignal() {
#ifndef _WIN32
    // The handler goes before the pointer is cleared, the reverse of the constructor. SIGUSR1 then
    // has its default action again, which terminates the process.
    std::signal(SIGUSR1, SIG_DFL);
#endif
    endOnSignal = nullptr;
}

FollowStart LoadToFollow(const std::string& name, const ToolOptions& options, const char* refused, std::FILE* err,
                         Recording& recording, FollowedRecording& follow) {
    SegmentList entries;
    LoadReport listReport;
    (void)follow.FirstEntries(&entries, &listReport);
    // The follower opens every segment again as it takes it.
    recording.source.SetOpenOnRead(SegmentSourceCore::OpenOnReadChoice::Off);
    // entries and listReport are moved from here and must not be used afterwards.
    if (FAILED(recording.LoadEntries(name, std::move(entries), std::move(listReport), options.filesInFlight))) {
        std::fprintf(err, "quillmark: %s\n", LoadFailureText(name, recording).c_str());
        return FollowStart::CannotLoad;
    }
    // The kind can be judged only after the load, which settles the subtype.
    const StreamKindFacts* kind = FindStreamKind(recording.source.Subtype());
    if (!kind || kind->joiner != JoinerKind::Bytes) {
        std::fprintf(err,
                     "quillmark: cannot follow '%s': it is an AVI recording, whose header and indexes are made "
                     "from its segments at load and read by a player before the frames they describe; without "
                     "--follow, what is recorded now is served\n",
                     name.c_str());
        return FollowStart::CannotFollow;
    }
    // WarnSkipped stands left of the && so that its warnings appear with or without --strict.
    if (WarnSkipped(recording, options.Warnings(err)) > 0 && options.strict) {
        std::fprintf(err, "quillmark: --strict: segments or parts of them were left out, or the list was cut; %s\n",
                     refused);
        return FollowStart::Incomplete;
    }
    return FollowStart::Ready;
}

FollowStart TakeOverLoad(const std::string& name, std::FILE* err, Recording& recording, FollowedRecording& follow) {
    SegmentJoiner* loaded = recording.source.Joiner();
    if (!loaded || FAILED(follow.Start(*loaded, recording.list))) {
        std::fprintf(err, "quillmark: cannot follow '%s': no segment the load opened can be sized\n", name.c_str());
        return FollowStart::CannotLoad;
    }
    return FollowStart::Ready;
}

int RunCatFollow(const std::string& name, const ToolOptions& options, std::FILE* err) {
    const std::string& outPath = options.output;
    // The follower counts in milliseconds: 10 seconds become 10000.
    FollowedRecording follow(name, options.idleSeconds * 1000);
    Recording recording;
    switch (LoadToFollow(name, options, "nothing written", err, recording, follow)) {
    case FollowStart::Ready:
        break;
    case FollowStart::CannotLoad:
        return 1;
    case FollowStart::CannotFollow:
        return kExitUsage;
    case FollowStart::Incomplete:
        return kExitIncomplete;
    }
    // This check still asks the load's segment files, so it has to precede TakeOverLoad. All three
    // steps come before Open, so a refusal leaves the output untouched.
    if (RefuseOverwrite(name, outPath, recording, err)) return 1;
    if (!MayReplace(outPath, options.overwrite, err)) return 1;
    if (TakeOverLoad(name, err, recording, follow) != FollowStart::Ready) return 1;

    CatchInterruptions();
    // Declared after follow and so destroyed before it: the handler lets go of the recording while
    // it still exists.
    EndOnSignal endRequest(follow);
    OutputFile output;
    if (!output.Open(outPath)) {
        std::fprintf(err, "quillmark: cannot create '%s': %s\n", ShownPath(outPath).c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<uint8_t> chunk(kChunk);
    // Both the count of bytes written and the next virtual offset to read.
    int64_t done = 0;
    for (;;) {
        if (const int signal = Interruption()) {
            FailCopy(err, output, "interrupted at virtual offset " + std::to_string(done));
            return kExitSignalBase + signal;
        }
        const int64_t length = follow.Length();
        if (done < length) {
            // The minimum is taken in 64 bits before narrowing, so a remainder beyond 4 GiB is not
            // truncated. With length 2,500,000 and done 2,097,152, want is 402,848.
            const auto want = static_cast<uint32_t>(std::min<int64_t>(kChunk, length - done));
            uint32_t got = 0;
            ReadFailure failure;
            const HRESULT hr = follow.ReadAt(done, chunk.data(), want, &got, &failure);
            // Bytes that arrived are written and counted before any failure is looked at, so a
            // partial read is kept and the message gives the offset where the data stops.
            if (got > 0 && !output.Write(chunk.data(), got))
                return FailCopy(err, output, "cannot write '" + ShownPath(outPath) + "': " + std::strerror(errno));
            done += got;
            // Looked at before hr because it names the segment and the reason, where hr alone
            // allows only a general message.
            if (failure.Failed())
                return FailCopy(err, output,
                                "reading stopped at virtual offset " + std::to_string(done) + ": " +
                                    ReadFailureText(ShownPath(follow.SegmentPath(failure.segment)), failure));
            if (FAILED(hr)) return FailCopy(err, output, "read failed at virtual offset " + std::to_string(done));
            continue;
        }
        // Caught up: what was written reaches the reader before the wait.
        if (output.FlushedDescriptor() < 0)
            return FailCopy(err, output, "cannot write '" + ShownPath(outPath) + "': " + std::strerror(errno));
        WarnLaterSkips(follow, options.Warnings(err));
        // Reached only when done has caught up with the length read in this pass, so an ended
        // recording is still copied up to that length.
        if (follow.Ended()) break;
        follow.WaitBeyond(done, kLookForSignalsMilliseconds);
    }
    // Picks up entries skipped between the last look and the end.
    WarnLaterSkips(follow, options.Warnings(err));
    if (!output.Finish())
        return FailCopy(err, output, "cannot write '" + ShownPath(outPath) + "': " + std::strerror(errno));
    return 0;
}

}  // namespace qm::tool
