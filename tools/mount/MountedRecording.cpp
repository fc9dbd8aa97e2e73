#include "tools/mount/MountedRecording.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "joiners/ReadFailureText.h"
#include "core/PathParts.h"
#include "core/StreamKinds.h"
#include "tools/mount/TailPrint.h"

namespace qm::tool {

namespace {

// Lists written on Windows separate folders with backslashes, which the
// file layer reads as slashes too.
std::string SlashPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

const char* ContainerExtension(const GUID& subtype) {
    const StreamKindFacts* kind = FindStreamKind(subtype);
    return kind ? kind->mountExtension : nullptr;
}

timespec MountedRecording::ModifiedTime() const {
    timespec out{};
    out.tv_sec = static_cast<time_t>(modified.seconds);
    out.tv_nsec = modified.nanoseconds;
    return out;
}

bool MountedRecording::Load(const std::vector<std::string>& names, int filesInFlight, std::string* why) {
    listName = ShownName(names);
    // The mount watches and fingerprints every segment from the start: each
    // is opened at the load.
    recording.source.SetOpenOnRead(SegmentSourceCore::OpenOnReadChoice::Off);
    if (FAILED(recording.Load(names, filesInFlight))) {
        *why = LoadFailureText(listName, recording);
        return false;
    }
    size = recording.source.Stream().Size(nullptr);
    return NameAfter(names, recording.source.Subtype(), why) && Describe(why);
}

bool MountedRecording::NameAfter(const std::vector<std::string>& names, const GUID& subtype, std::string* why) {
    listName = ShownName(names);
    std::string stem = PathParts::Split(names.front()).name;
    if (stem.empty()) stem = "recording";
    // Every kind a load can decide has its row; a subtype without one is a
    // fault, refused rather than given a name that might mislead a player.
    const char* extension = ContainerExtension(subtype);
    if (!extension) {
        *why = "'" + listName + "' holds a stream of no known kind";
        return false;
    }
    fileName = stem + extension;
    return true;
}

bool MountedRecording::Describe(std::string* why) {
    const SegmentJoiner& joiner = *recording.source.Joiner();
    segments.resize(static_cast<size_t>(joiner.SegmentCount()));
    gone = std::make_unique<std::atomic<Gone>[]>(segments.size());
    proved.resize(segments.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        Segment& s = segments[i];
        int listIndex = 0;
        joiner.SegmentInfo(static_cast<int>(i), &listIndex, &s.size, &s.start);
        s.path = recording.list[static_cast<size_t>(listIndex)];
        // The folder is held open: the segment is found again through it even
        // when the mount, or anything else, later covers its path.
        const std::string slashed = SlashPath(s.path);
        const size_t cut = slashed.find_last_of('/');
        const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : slashed.substr(0, cut);
        s.name = cut == std::string::npos ? slashed : slashed.substr(cut + 1);
        FileDescriptor& held = folders[folder];
        if (!held) held = FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!held) {
            *why = "cannot open the folder of segment '" + s.path + "': " + std::strerror(errno);
            return false;
        }
        s.folder = held.Get();
        // What the load's own open found: asking again would cost every
        // segment another round trip to its storage.
        const ReadOnlyFile* file = joiner.SegmentFileAt(static_cast<int>(i));
        const FileResult<FileStat> facts = file ? file->Stat() : FileResult<FileStat>::Failure({FileCause::Other, 0});
        if (!facts) {
            *why = "cannot look at segment '" + s.path + "' after opening it: " + FileCauseText(facts.Error().cause);
            return false;
        }
        s.file = file;
        s.descriptor = file->Descriptor();
        s.loaded = facts.Value();
        proved[i] = {s.loaded.changed, s.loaded.size};
        if (i == 0 || modified < s.loaded.modified) modified = s.loaded.modified;
    }
    return true;
}

void MountedRecording::TakePrint(size_t i) {
    Segment& s = segments[i];
    s.printed = TailPrint(s.descriptor, s.loaded.size, &s.print);
}

bool MountedRecording::IsStillAsLoaded(size_t i, const FileStat& now, bool modifiedEvent) {
    const Segment& s = segments[i];
    if (now.size < s.loaded.size) return false;
    if (now.size == s.loaded.size)
        return !modifiedEvent && now.modified == s.loaded.modified && now.changed == s.loaded.changed;
    // Grown: an append only if the last loaded bytes are still there. Proved
    // once for each change time, so that reads of a file being appended to
    // read its fingerprint again only when it changed meanwhile.
    {
        std::lock_guard<std::mutex> hold(provedLock);
        if (now.changed == proved[i].changed && now.size == proved[i].size && now.changed != s.loaded.changed)
            return true;
    }
    uint64_t print = 0;
    if (!s.printed || !TailPrint(s.descriptor, s.loaded.size, &print) || print != s.print) return false;
    std::lock_guard<std::mutex> hold(provedLock);
    // The fingerprint was read after `now` was asked: a later change is
    // proved when it is seen.
    proved[i] = {now.changed, now.size};
    return true;
}

bool MountedRecording::Recheck(size_t i, bool modifiedEvent) {
    const Segment& s = segments[i];
    struct stat st {};
    if (::fstatat(s.folder, s.name.c_str(), &st, 0) != 0 || !FileStatOf(st).SameFileAs(s.loaded))
        MarkGone(i, Gone::Removed);
    else if (!IsStillAsLoaded(i, FileStatOf(st), modifiedEvent))
        MarkGone(i, Gone::Changed);
    return IsGone(i);
}

void MountedRecording::RecheckAll() {
    for (size_t i = 0; i < segments.size(); ++i)
        if (!IsGone(i)) Recheck(i);
}

bool MountedRecording::CheckOpenFile(size_t i) {
    const FileResult<FileStat> now = segments[i].file->StatNow();
    if (!now || !IsStillAsLoaded(i, now.Value(), false)) MarkGone(i, Gone::Changed);
    return IsGone(i);
}

void MountedRecording::ReadAhead(int64_t offset, int64_t length) const {
    const SegmentJoiner& joiner = *recording.source.Joiner();
    const int64_t end = std::min(size, offset + length);
    // Neighbouring pieces of one file are asked for at once.
    int descriptor = -1;
    int64_t from = 0, count = 0;
    const auto ask = [&] {
        if (count > 0)
            ::posix_fadvise(descriptor, static_cast<off_t>(from), static_cast<off_t>(count), POSIX_FADV_WILLNEED);
        count = 0;
    };
    // Bytes the joiner makes (a header, an index, a chunk's renumbered
    // fourcc) have no file behind them and no length the joiner names: they
    // are stepped over, a little further at each step, so that a chunk's
    // 8-byte header costs little of the next file piece and a long index few
    // look-ups.
    constexpr int64_t kFirstStep = 64, kLongestStep = 64 << 10;
    int64_t step = kFirstStep;
    for (int64_t at = offset; at < end;) {
        const ReadOnlyFile* file = nullptr;
        int64_t fileOffset = 0, run = 0;
        if (!joiner.FileRangeAt(at, &file, &fileOffset, &run) || run <= 0) {
            at += step;
            step = std::min(step * 2, kLongestStep);
            continue;
        }
        step = kFirstStep;
        run = std::min(run, end - at);
        if (file->Descriptor() != descriptor || fileOffset != from + count) {
            ask();
            descriptor = file->Descriptor();
            from = fileOffset;
        }
        count += run;
        at += run;
    }
    ask();
}

int MountedRecording::FirstGoneIn(int64_t offset, int64_t length) {
    const int64_t end = offset + length;
    // The first segment ending after the offset, then on while they begin before the end.
    auto it = std::partition_point(segments.begin(), segments.end(),
                                   [&](const Segment& s) { return s.start + s.size <= offset; });
    for (; it != segments.end() && it->start < end; ++it) {
        if (it->size <= 0) continue;
        const auto i = static_cast<size_t>(it - segments.begin());
        if (IsGone(i)) return static_cast<int>(i);
        // The event of a rewrite may not have been handled yet (the watch
        // runs on its own thread, or the process was stopped across the
        // write): the open file's time and size say so at once.
        if (CheckOpenFile(i)) return static_cast<int>(i);
    }
    return -1;
}

std::string MountedRecording::TellOnce(size_t i, const std::string& what) {
    if (!told.First(static_cast<int>(i))) return std::string();
    return SegmentWords(static_cast<int>(i), segments[i].path) + " " + what;
}

long MountedRecording::ReadAt(void* buffer, size_t length, int64_t offset, std::string* why) {
    if (why) why->clear();
    if (offset < 0) return -EINVAL;
    if (offset >= size || length == 0) return 0;
    const auto want =
        static_cast<uint32_t>(std::min<int64_t>({static_cast<int64_t>(length), size - offset, int64_t{1} << 30}));
    const int goneAt = FirstGoneIn(offset, want);
    if (goneAt >= 0) {
        const auto i = static_cast<size_t>(goneAt);
        if (why)
            *why = TellOnce(i, gone[i].load(std::memory_order_acquire) == Gone::Removed
                                   ? "is no longer there under its name (removed or replaced)"
                                   : "changed since the mount (cut or rewritten)");
        return -EIO;
    }

    // Nothing swaps the joiner while the mount serves it, and its reads keep
    // no state: every thread reads its own range at once.
    const SegmentJoiner& joiner = *recording.source.Joiner();
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    ReadFailure failure;
    while (done < want) {
        uint32_t got = 0;
        if (FAILED(joiner.ReadAt(offset + done, out + done, want - done, &got, &failure)) || got == 0) break;
        done += got;
    }
    if (done == want) return static_cast<long>(done);
    // Short of the end of the file: a segment holds less than it did, or its read failed.
    const auto index = static_cast<size_t>(failure.segment);
    if (why && failure.Failed() && index < segments.size() && told.First(failure.segment))
        *why = ReadFailureText(segments[index].path, failure);
    return -ReadFailureErrno(failure);
}

}  // namespace qm::tool
