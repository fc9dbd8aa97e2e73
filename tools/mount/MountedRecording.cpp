#include "tools/mount/MountedRecording.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "joiners/ReadFailureText.h"
#include "core/PathParts.h"
#include "core/StreamKinds.h"

namespace qm::tool {

namespace {

bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Lists written on Windows separate folders with backslashes, which the
// file layer reads as slashes too.
std::string SlashPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether what the file is now may hold other bytes than it did at load:
// shrunk, or written without growing past its loaded size (a modification
// event, or another modification time). A file grown past it was appended to.
bool MayHaveChanged(const struct stat& now, const MountedRecording::Segment& s, bool modifiedEvent) {
    if (now.st_size < s.fileSize) return true;
    const bool grown = now.st_size > s.fileSize;
    return !grown && (modifiedEvent || !SameTime(now.st_mtim, s.modified));
}

}  // namespace

const char* ContainerExtension(const GUID& subtype) {
    const StreamKindFacts* kind = FindStreamKind(subtype);
    return kind ? kind->mountExtension : nullptr;
}

bool MountedRecording::Load(const std::vector<std::string>& names, int filesInFlight, std::string* why) {
    const std::string name = ShownName(names);
    listName = name;
    if (FAILED(recording.Load(names, filesInFlight))) {
        *why = LoadFailureText(name, recording);
        return false;
    }
    size = recording.source.Stream().Size(nullptr);
    std::string stem = PathParts::Split(names.front()).name;
    if (stem.empty()) stem = "recording";
    // Every kind a load can decide has its row; a subtype without one is a
    // fault, refused rather than given a name that might mislead a player.
    const char* extension = ContainerExtension(recording.source.Subtype());
    if (!extension) {
        *why = "'" + name + "' holds a stream of no known kind";
        return false;
    }
    fileName = stem + extension;
    return Describe(why);
}

bool MountedRecording::Describe(std::string* why) {
    const SegmentJoiner& joiner = *recording.source.Joiner();
    segments.resize(static_cast<size_t>(joiner.SegmentCount()));
    gone = std::make_unique<std::atomic<Gone>[]>(segments.size());
    told = std::make_unique<std::atomic<bool>[]>(segments.size());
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
        // What the load opened, asked of the file itself: looking each name up
        // again would cost every segment another round trip to its storage.
        const ReadOnlyFile* file = joiner.SegmentFileAt(static_cast<int>(i));
        struct stat st {};
        if (file == nullptr || ::fstat(file->Descriptor(), &st) != 0) {
            *why = "cannot look at segment '" + s.path + "' again after opening it: " + std::strerror(errno);
            return false;
        }
        s.descriptor = file->Descriptor();
        s.device = st.st_dev;
        s.inode = st.st_ino;
        s.fileSize = st.st_size;
        s.modified = st.st_mtim;
        if (i == 0 || Later(st.st_mtim, modified)) modified = st.st_mtim;
    }
    return true;
}

bool MountedRecording::Recheck(size_t i, bool modifiedEvent) {
    const Segment& s = segments[i];
    struct stat st {};
    const bool there =
        ::fstatat(s.folder, s.name.c_str(), &st, 0) == 0 && st.st_dev == s.device && st.st_ino == s.inode;
    if (!there)
        MarkGone(i, Gone::Removed);
    else if (MayHaveChanged(st, s, modifiedEvent))
        MarkGone(i, Gone::Changed);
    return IsGone(i);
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
        struct stat st {};
        if (::fstat(it->descriptor, &st) != 0 || MayHaveChanged(st, *it, false)) {
            MarkGone(i, Gone::Changed);
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string MountedRecording::TellOnce(size_t i, const std::string& what) {
    if (told[i].exchange(true)) return std::string();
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
    if (why && failure.Failed() && index < segments.size() && !told[index].exchange(true))
        *why = ReadFailureText(segments[index].path, failure);
    const bool platformError =
        failure.Failed() && failure.error.cause != FileCause::Shortened && failure.error.code != 0;
    return platformError ? -static_cast<long>(failure.error.code) : -EIO;
}

}  // namespace qm::tool
