#include "tools/mount/FuseFilesystem.h"

#define FUSE_USE_VERSION 312
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/HeapBlock.h"
#include "platform/UniqueHandle.h"
#include "tools/mount/FollowedFile.h"
#include "tools/mount/MountPoint.h"
#include "tools/mount/SequentialReads.h"

namespace qm::tool {

namespace {

constexpr fuse_ino_t kRoot = FUSE_ROOT_ID;
constexpr fuse_ino_t kFile = 2;
// Nothing in the folder ever changes while it is mounted.
constexpr double kForever = 24 * 3600;

struct Served {
    MountedRecording* recording;
    uid_t owner;
    gid_t group;
    std::FILE* err;                       // where a failed read is told, once for each segment
    FollowedFile* followed = nullptr;     // a recording still growing: its size, time and bytes
    SequentialReads* sequence = nullptr;  // tells reads in sequence from reads here and there
};

Served& ServedBy(fuse_req_t req) { return *static_cast<Served*>(fuse_req_userdata(req)); }

bool AttributesOf(const Served& served, fuse_ino_t ino, struct stat* st) {
    *st = {};
    st->st_ino = ino;
    st->st_uid = served.owner;
    st->st_gid = served.group;
    st->st_mtim = st->st_ctim = st->st_atim =
        served.followed ? served.followed->ModifiedTime() : served.recording->ModifiedTime();
    if (ino == kRoot) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
    } else if (ino == kFile) {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        const int64_t size = served.followed ? served.followed->Size() : served.recording->Size();
        st->st_size = size;
        st->st_blocks = (size + 511) / 512;
    } else {
        return false;
    }
    return true;
}

// Read-ahead requests the kernel keeps in flight at once, and the session's
// threads that serve them: with libfuse's defaults (12 and 10) a sequential
// reader waits on one thread's copies at a time.
constexpr unsigned kReadsInFlight = 64;
constexpr unsigned kServingThreads = 64;
// How far ahead of a read in sequence the segments' storage is asked to
// read: of 4, 8 and 16 MiB, the fastest for cold reads through the mount.
constexpr int64_t kReadAheadBytes = 8 << 20;

void Init(void*, fuse_conn_info* conn) {
    // The file never changes: no cached read need look at its attributes.
    conn->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
    conn->max_background = kReadsInFlight;
    conn->congestion_threshold = kReadsInFlight * 3 / 4;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const Served& served = ServedBy(req);
    fuse_entry_param entry{};
    entry.attr_timeout = entry.entry_timeout = served.followed ? FollowedFile::kAttributeSeconds : kForever;
    if (parent == kRoot && served.recording->FileName() == name) {
        entry.ino = kFile;
        entry.generation = 1;
        AttributesOf(served, kFile, &entry.attr);
    } else if (parent != kRoot) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    // Inode 0 answers "no such name" and lets the kernel remember it.
    fuse_reply_entry(req, &entry);
}

void GetAttributes(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    struct stat st;
    const Served& served = ServedBy(req);
    if (!AttributesOf(served, ino, &st)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_reply_attr(req, &st, served.followed ? FollowedFile::kAttributeSeconds : kForever);
}

void OpenFolder(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    if (ino != kRoot) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    fi->cache_readdir = 1;
    fuse_reply_open(req, fi);
}

void ReadFolder(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    if (ino != kRoot) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    const Served& served = ServedBy(req);
    const struct {
        const char* name;
        fuse_ino_t ino;
    } entries[] = {{".", kRoot}, {"..", kRoot}, {served.recording->FileName().c_str(), kFile}};
    // The whole listing, of which each call takes the part from its offset:
    // an entry's offset is where the next one starts.
    std::vector<char> listing;
    for (const auto& e : entries) {
        struct stat st {};
        st.st_ino = e.ino;
        st.st_mode = e.ino == kRoot ? S_IFDIR : S_IFREG;
        const size_t at = listing.size();
        const size_t need = fuse_add_direntry(req, nullptr, 0, e.name, nullptr, 0);
        listing.resize(at + need);
        fuse_add_direntry(req, listing.data() + at, need, e.name, &st, static_cast<off_t>(at + need));
    }
    if (offset < 0 || static_cast<size_t>(offset) >= listing.size()) {
        fuse_reply_buf(req, nullptr, 0);
        return;
    }
    const size_t rest = listing.size() - static_cast<size_t>(offset);
    fuse_reply_buf(req, listing.data() + offset, rest < size ? rest : size);
}

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    if (ino == kRoot) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    if (ino != kFile) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if ((fi->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(req, EROFS);
        return;
    }
    // The bytes never change while mounted: what the kernel cached of an
    // earlier open stays good (a segment that goes away drops it).
    fi->keep_cache = 1;
    fuse_reply_open(req, fi);
}

// The read buffer of one of the session's threads, grown to the largest
// read. Page-aligned: copies from the page cache into a buffer 16 bytes past
// a page boundary, where a plain allocation of this size lands, run at a
// fraction of the speed on common processors.
class ReadBuffer {
public:
    char* Get(size_t size) {
        if (size > capacity) {
            const size_t rounded = (size + kPage - 1) / kPage * kPage;
            bytes.Reset(static_cast<char*>(std::aligned_alloc(kPage, rounded)));
            capacity = bytes ? rounded : 0;
        }
        return bytes.Get();
    }

private:
    static constexpr size_t kPage = 4096;
    HeapBlock<char> bytes;
    size_t capacity = 0;
};

void Read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    if (ino != kFile) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    thread_local ReadBuffer buffer;
    char* bytes = buffer.Get(size);
    if (!bytes) {
        fuse_reply_err(req, ENOMEM);
        return;
    }
    const Served& served = ServedBy(req);
    const bool inSequence = !served.followed && served.sequence->Continues(offset, static_cast<int64_t>(size));
    std::string why;
    const long got = served.followed ? served.followed->ReadAt(bytes, size, offset, &why)
                                     : served.recording->ReadAt(bytes, size, offset, &why);
    if (!why.empty()) {
        std::fprintf(served.err, "quillmark: reading '%s' failed: %s\n", served.recording->FileName().c_str(),
                     why.c_str());
        std::fflush(served.err);
    }
    if (got < 0) {
        fuse_reply_err(req, static_cast<int>(-got));
        return;
    }
    fuse_reply_buf(req, bytes, static_cast<size_t>(got));
    // Once the reader has its bytes: the kernel's read-ahead into the mount
    // asks for only a few MiB ahead, and each of its requests would
    // otherwise wait on the storage for its segment bytes in turn.
    if (inSequence && got > 0) served.recording->ReadAhead(offset + got, kReadAheadBytes);
}

// The option parser takes a backslash to escape the next character.
std::string OptionValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ',' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A session, its signal route and its mount are each undone at the end of
// scope by their own owner, in the reverse order of their making. The route
// and the mount are owned as the session they were made for, null when
// making them failed.
using SessionOwner = UniqueHandle<fuse_session*, fuse_session_destroy>;
// SIGINT, SIGTERM and SIGHUP end the session while the route lives.
using SignalRoute = UniqueHandle<fuse_session*, fuse_remove_signal_handlers>;
using MountOwner = UniqueHandle<fuse_session*, fuse_session_unmount>;
using LoopConfigOwner = UniqueHandle<fuse_loop_config*, fuse_loop_cfg_destroy>;

fuse_session* RouteSignals(fuse_session* se) { return fuse_set_signal_handlers(se) == 0 ? se : nullptr; }
fuse_session* Mount(fuse_session* se, const std::string& at) {
    return fuse_session_mount(se, at.c_str()) == 0 ? se : nullptr;
}

}  // namespace

int ServeRecording(MountedRecording& recording, SegmentWatch& watch, const std::string& mountPoint, bool daemon,
                   std::FILE* out, std::FILE* err, FollowedRecording* follow, std::FILE* warnings) {
    std::unique_ptr<FollowedFile> followed = follow ? std::make_unique<FollowedFile>(*follow, warnings) : nullptr;
    SequentialReads sequence;
    Served served{&recording, ::getuid(), ::getgid(), err, followed.get(), &sequence};
    fuse_lowlevel_ops ops{};
    ops.init = Init;
    ops.lookup = Lookup;
    ops.getattr = GetAttributes;
    ops.opendir = OpenFolder;
    ops.readdir = ReadFolder;
    ops.open = Open;
    ops.read = Read;

    const std::string options = "ro,default_permissions,subtype=quillmark,fsname=" + OptionValue(recording.ListName());
    std::vector<std::string> words = {"quillmark", "-o", options};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    SessionOwner session(fuse_session_new(&args, &ops, sizeof ops, &served));
    fuse_opt_free_args(&args);
    if (!session) {
        std::fprintf(err, "quillmark: cannot start a FUSE session\n");
        return kMountNoFuse;
    }
    SignalRoute signals(RouteSignals(session.Get()));
    if (!signals) {
        std::fprintf(err, "quillmark: cannot route signals to the FUSE session\n");
        return kMountNoFuse;
    }
    MountOwner mount(Mount(session.Get(), mountPoint));
    if (!mount) {
        std::fprintf(err, "quillmark: cannot mount on '%s': FUSE refused the mount (the line above says why)\n",
                     mountPoint.c_str());
        return kMountNoFuse;
    }
    std::fprintf(out, "%s/%s\n", mountPoint.c_str(), recording.FileName().c_str());
    std::fflush(out);
    std::fflush(err);
    // Threads do not survive the fork: the watch starts in the process that stays.
    if (daemon && fuse_daemonize(0) != 0) {
        std::fprintf(err, "quillmark: cannot detach from the terminal\n");
        return kMountNoFuse;
    }
    fuse_session* se = session.Get();
    watch.Start([se] { fuse_lowlevel_notify_inval_inode(se, kFile, 0, 0); }, err);
    // The file's bytes stay; only its size and time are looked up again.
    if (followed) followed->Start([se] { fuse_lowlevel_notify_inval_inode(se, kFile, -1, 0); });
    LoopConfigOwner config(fuse_loop_cfg_create());
    if (config) fuse_loop_cfg_set_max_threads(config.Get(), kServingThreads);
    const int result = config ? fuse_session_loop_mt(se, config.Get()) : -ENOMEM;
    if (followed) followed->Stop();
    watch.Stop();
    if (result < 0) {
        std::fprintf(err, "quillmark: serving '%s' failed: %s\n", mountPoint.c_str(), std::strerror(-result));
        return kMountBadList;
    }
    return kMountDone;
}

}  // namespace qm::tool
