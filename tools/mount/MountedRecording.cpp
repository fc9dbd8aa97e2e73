#include "tools/mount/MountedRecording.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/CriticalSection.h"
#include "joiners/AviSegmentJoiner.h"
#include "core/StreamKinds.h"
#include "core/PathParts.h"

namespace qm::tool {

class MountedRecording::Lease {
public:
    explicit Lease(MountedRecording& pool) : owner(pool) {
        std::unique_lock<std::mutex> hold(owner.idleLock);
        owner.idleChanged.wait(hold, [&] { return !owner.idle.empty(); });
        recording = owner.idle.back();
        owner.idle.pop_back();
    }
    ~Lease() {
        {
            std::lock_guard<std::mutex> hold(owner.idleLock);
            owner.idle.push_back(recording);
        }
        owner.idleChanged.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Recording& operator*() const { return *recording; }

private:
    MountedRecording& owner;
    Recording* recording = nullptr;
};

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

// Whether two loads of the list laid the segments out alike.
bool SameLayout(const SegmentJoiner& a, const SegmentJoiner& b) {
    if (a.SegmentCount() != b.SegmentCount()) return false;
    for (int i = 0; i < a.SegmentCount(); ++i) {
        int listA = 0, listB = 0;
        int64_t sizeA = 0, sizeB = 0, startA = 0, startB = 0;
        if (!a.SegmentInfo(i, &listA, &sizeA, &startA) || !b.SegmentInfo(i, &listB, &sizeB, &startB) ||
            listA != listB || sizeA != sizeB || startA != startB)
            return false;
    }
    return true;
}

// How many joiners like this one the process can hold: each keeps every
// segment open, and an AVI joiner its copy of the index chunks.
int JoinersThatFit(const SegmentJoiner& joiner, int wanted) {
    constexpr int64_t kIndexBudget = int64_t{256} << 20;
    constexpr rlim_t kSpareDescriptors = 64;
    int fit = wanted;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t usable = limit.rlim_cur > kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors : 0;
        fit = static_cast<int>(std::min<rlim_t>(fit, usable / std::max<rlim_t>(joiner.SegmentCount(), 1)));
    }
    if (const auto* avi = dynamic_cast<const AviSegmentJoiner*>(&joiner); avi && avi->IndexBytes() > 0)
        fit = static_cast<int>(std::min<int64_t>(fit, kIndexBudget / avi->IndexBytes()));
    return std::max(fit, 1);
}

}  // namespace

const char* ContainerExtension(const GUID& subtype) {
    const StreamKindFacts* kind = FindStreamKind(subtype);
    return kind ? kind->mountExtension : nullptr;
}

bool MountedRecording::Load(const std::string& name, int count, std::string* why) {
    count = std::max(count, 1);
    listName = name;
    for (int i = 0; i < count; ++i) {
        auto recording = std::make_unique<Recording>();
        if (FAILED(recording->Load(name))) {
            *why = LoadFailureText(name, *recording);
            return false;
        }
        // Every joiner must serve the same bytes: a list or a segment that
        // changed between two loads is caught here.
        if (!joiners.empty() && (recording->source.Subtype() != joiners.front()->source.Subtype() ||
                                 recording->source.Stream().Size(nullptr) != size ||
                                 !SameLayout(*recording->source.Joiner(), *joiners.front()->source.Joiner()))) {
            *why = "the segments of '" + name + "' changed while they were being loaded";
            return false;
        }
        if (joiners.empty()) {
            size = recording->source.Stream().Size(nullptr);
            count = JoinersThatFit(*recording->source.Joiner(), count);
        }
        joiners.push_back(std::move(recording));
    }
    for (auto& recording : joiners) idle.push_back(recording.get());

    Recording& first = *joiners.front();
    std::string stem = PathParts::Split(name).name;
    if (stem.empty()) stem = "recording";
    // Every kind a load can decide has its row; a subtype without one is a
    // fault, refused rather than given a name that might mislead a player.
    const char* extension = ContainerExtension(first.source.Subtype());
    if (!extension) {
        *why = "'" + name + "' holds a stream of no known kind";
        return false;
    }
    fileName = stem + extension;
    return Describe(first, why);
}

bool MountedRecording::Describe(Recording& recording, std::string* why) {
    const SegmentJoiner& joiner = *recording.source.Joiner();
    segments.resize(static_cast<size_t>(joiner.SegmentCount()));
    gone = std::make_unique<std::atomic<bool>[]>(segments.size());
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
        struct stat st {};
        if (!held || ::fstatat(held.Get(), s.name.c_str(), &st, 0) != 0) {
            *why = "cannot look at segment '" + s.path + "' again after opening it: " + std::strerror(errno);
            return false;
        }
        s.folder = held.Get();
        s.device = st.st_dev;
        s.inode = st.st_ino;
        s.fileSize = st.st_size;
        if (i == 0 || Later(st.st_mtim, modified)) modified = st.st_mtim;
    }
    return true;
}

bool MountedRecording::Recheck(size_t i) {
    const Segment& s = segments[i];
    struct stat st {};
    const bool intact = ::fstatat(s.folder, s.name.c_str(), &st, 0) == 0 && st.st_dev == s.device &&
                        st.st_ino == s.inode && st.st_size >= s.fileSize;
    if (!intact) MarkGone(i);
    return IsGone(i);
}

bool MountedRecording::TouchesGone(int64_t offset, int64_t length) const {
    const int64_t end = offset + length;
    // The first segment ending after the offset, then on while they begin before the end.
    auto it = std::partition_point(segments.begin(), segments.end(),
                                   [&](const Segment& s) { return s.start + s.size <= offset; });
    for (; it != segments.end() && it->start < end; ++it)
        if (it->size > 0 && IsGone(static_cast<size_t>(it - segments.begin()))) return true;
    return false;
}

long MountedRecording::ReadAt(void* buffer, size_t length, int64_t offset) {
    if (offset < 0) return -EINVAL;
    if (offset >= size || length == 0) return 0;
    const auto want = static_cast<uint32_t>(std::min<int64_t>({static_cast<int64_t>(length), size - offset,
                                                               int64_t{1} << 30}));
    if (TouchesGone(offset, want)) return -EIO;

    Lease lease(*this);
    JoinedStream& stream = (*lease).source.Stream();
    ScopedLock hold(stream.streamLock);
    if (stream.SetPointer(offset) != S_OK) return -EIO;
    auto* out = static_cast<BYTE*>(buffer);
    uint32_t done = 0;
    while (done < want) {
        uint32_t got = 0;
        if (FAILED(stream.Read(out + done, want - done, FALSE, &got)) || got == 0) break;
        done += got;
    }
    // Short of the end of the file: a segment holds less than it did.
    return done == want ? static_cast<long>(done) : -EIO;
}

}  // namespace qm::tool
