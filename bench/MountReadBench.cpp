// qm_bench_mount KIND MOUNTED LIST [benchmark flags]
//
// Reads of a recording's file in a `quillmark mount` folder against direct
// reads of its segments: the same reads, in the same order and of the same
// size, of the segment files' own bytes they map to (of a synthesised AVI
// file, its header and index bytes are made in memory and read from no
// file). Sequential 1 MiB reads and random 4 KiB reads, cold (the machine's
// page cache dropped before each pass of either side: every read goes to
// the storage, and every mount read through the mount's own threads) and
// warm (everything read once before: the kernel's caches answer). Timed by
// the wall clock: the mount's work is done in another process. Needs root
// for the cold passes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/HeapBlock.h"
#include "core/ReadSegmentList.h"
#include "core/SegmentSourceCore.h"
#include "bench/PlainFile.h"
#include "bench/RatioReport.h"

namespace qm::bench {
namespace {

constexpr uint32_t kSequentialRead = 1 << 20;
constexpr uint32_t kRandomRead = 4 << 10;
constexpr int kRandomReads = 4096;
constexpr int kWarmRounds = 8;

// Page-aligned: the page cache copies into a buffer 16 bytes past a page
// boundary, where a plain allocation of a MiB lands, at a fraction of the
// speed on common processors, which would slow one side and not the other.
class Buffer {
public:
    explicit Buffer(size_t size) : bytes(static_cast<uint8_t*>(std::aligned_alloc(4096, size))), length(size) {}
    uint8_t* data() { return bytes.Get(); }
    size_t size() const { return length; }

private:
    HeapBlock<uint8_t> bytes;
    size_t length;
};

// The virtual file as runs of a segment file's own bytes and of bytes the
// joiner makes (descriptor -1), found once through the joiner's own map.
class DirectReads {
public:
    explicit DirectReads(const SegmentJoiner& joiner, int64_t size) {
        for (int64_t at = 0; at < size;) {
            const ReadOnlyFile* file = nullptr;
            int64_t fileOffset = 0, length = 0;
            if (joiner.FileRangeAt(at, &file, &fileOffset, &length) && length > 0) {
                length = std::min(length, size - at);
                runs.push_back({at, length, file->Descriptor(), fileOffset});
            } else if (!runs.empty() && runs.back().descriptor < 0) {
                // Made bytes: the joiner names no length for them, so they
                // are found a byte at a time (headers, indexes and chunk
                // headers are a small part of the file).
                length = 1;
                runs.back().length += 1;
            } else {
                length = 1;
                runs.push_back({at, 1, -1, 0});
            }
            at += length;
        }
    }

    // The file bytes of the virtual range, read in place; false when a read failed.
    bool Read(int64_t offset, uint8_t* out, uint32_t count) const {
        auto run =
            std::upper_bound(runs.begin(), runs.end(), offset, [](int64_t at, const Run& r) { return at < r.start; }) -
            1;
        for (int64_t done = 0; done < count && run != runs.end(); ++run) {
            const int64_t in = offset + done - run->start;
            const int64_t part = std::min<int64_t>(count - done, run->length - in);
            if (run->descriptor >= 0 && !ReadFully(run->descriptor, out + done, part, run->fileOffset + in))
                return false;
            done += part;
        }
        return true;
    }

    int64_t FileBytes() const {
        int64_t n = 0;
        for (const Run& r : runs)
            if (r.descriptor >= 0) n += r.length;
        return n;
    }

private:
    struct Run {
        int64_t start;
        int64_t length;
        int descriptor;
        int64_t fileOffset;
    };

    static bool ReadFully(int descriptor, uint8_t* out, int64_t count, int64_t at) {
        while (count > 0) {
            const ssize_t got = ::pread(descriptor, out, static_cast<size_t>(count), static_cast<off_t>(at));
            if (got <= 0) return false;
            out += got;
            at += got;
            count -= got;
        }
        return true;
    }

    std::vector<Run> runs;
};

// One way of reading the recording: through the mount or directly.
using ReadAt = std::function<bool(int64_t offset, uint8_t* out, uint32_t count)>;

bool ReadInOrder(const ReadAt& read, int64_t size, Buffer& buffer) {
    for (int64_t done = 0; done < size; done += kSequentialRead) {
        const auto n = static_cast<uint32_t>(std::min<int64_t>(kSequentialRead, size - done));
        if (!read(done, buffer.data(), n)) return false;
        benchmark::DoNotOptimize(buffer.data());
    }
    return true;
}

bool ReadAtRandom(const ReadAt& read, const std::vector<int64_t>& offsets, Buffer& buffer) {
    for (int64_t o : offsets) {
        if (!read(o, buffer.data(), kRandomRead)) return false;
        benchmark::DoNotOptimize(buffer.data());
    }
    return true;
}

std::vector<int64_t> RandomOffsets(int64_t limit, int count) {
    std::mt19937_64 random(20261223);
    std::uniform_int_distribution<int64_t> pick(0, limit - 1);
    std::vector<int64_t> offsets(static_cast<size_t>(count));
    for (int64_t& o : offsets) o = pick(random);
    return offsets;
}

// Every clean page of the machine's page cache dropped (root only).
bool DropPageCache() {
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = ::write(fd, "3\n", 2) == 2;
    ::close(fd);
    return done;
}

int Main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: qm_bench_mount KIND MOUNTED LIST [benchmark flags]\n");
        return 2;
    }
    const std::string kind = argv[1], mountedPath = argv[2], listPath = argv[3];
    PlainFile mounted(mountedPath);
    SegmentList list;
    SegmentSourceCore source;
    if (!mounted.IsOpen() || FAILED(ReadSegmentList(listPath, &list)) || source.LoadSegmentList(list) != S_OK ||
        source.Stream().Size(nullptr) != mounted.Size() || mounted.Size() < (1 << 20)) {
        std::fprintf(stderr, "qm_bench_mount: the mounted file and the list do not agree\n");
        return 1;
    }
    const int64_t size = mounted.Size();
    const DirectReads direct(*source.Joiner(), size);
    Buffer big(kSequentialRead), small(kRandomRead);
    const ReadAt throughMount = [&](int64_t offset, uint8_t* out, uint32_t count) {
        return mounted.ReadAt(offset, out, count) == count;
    };
    const ReadAt ofSegments = [&](int64_t offset, uint8_t* out, uint32_t count) {
        return direct.Read(offset, out, count);
    };
    const Pass warmBoth = [&] { return ReadInOrder(throughMount, size, big) && ReadInOrder(ofSegments, size, big); };
    const std::vector<int64_t> offsets = RandomOffsets(size - kRandomRead, kRandomReads);

    // A warm pass reads everything several times over: once is over in a
    // few milliseconds, too short to time on a busy machine.
    const struct {
        const char* name;
        Pass prepare;
        int rounds;
    } states[] = {{"cold", DropPageCache, 1}, {"warm", warmBoth, kWarmRounds}};
    for (const auto& s : states) {
        const int rounds = s.rounds;
        const auto repeated = [rounds](Pass pass) {
            return [rounds, pass] {
                for (int r = 0; r < rounds; ++r)
                    if (!pass()) return false;
                return true;
            };
        };
        RegisterWallPair(std::string("sequential/") + s.name,
                         repeated([&] { return ReadInOrder(throughMount, size, big); }),
                         repeated([&] { return ReadInOrder(ofSegments, size, big); }), s.prepare);
        RegisterWallPair(std::string("random/") + s.name,
                         repeated([&] { return ReadAtRandom(throughMount, offsets, small); }),
                         repeated([&] { return ReadAtRandom(ofSegments, offsets, small); }), s.prepare);
    }

    std::vector<char*> flags{argv[0]};
    for (int i = 4; i < argc; ++i) flags.push_back(argv[i]);
    RatioReport report;
    if (!RunBenchmarks(static_cast<int>(flags.size()), flags.data(), &report)) return 2;
    const struct {
        const char* pair;
        const char* what;
        double target;
    } rows[] = {{"sequential/cold", "sequential 1 MiB reads, cold", 0.8},
                {"sequential/warm", "sequential 1 MiB reads, warm", 0.9},
                {"random/cold", "random 4 KiB reads, cold", 0.8},
                {"random/warm", "random 4 KiB reads, warm", 0.9}};
    for (const auto& r : rows)
        PrintRatio("quillmark mount, " + kind + ", " + r.what + " / direct reads of the segments",
                   report.SpeedRatio(r.pair), Goal::AtLeast, r.target, report.SpeedSpread(r.pair));
    char text[96];
    std::snprintf(text, sizeof text, "%.1f MiB of %.1f MiB", static_cast<double>(direct.FileBytes()) / (1 << 20),
                  static_cast<double>(size) / (1 << 20));
    PrintFigure("quillmark mount, " + kind + ", the segments' own bytes in the mounted file", text);
    return 0;
}

}  // namespace
}  // namespace qm::bench

int main(int argc, char** argv) { return qm::bench::Main(argc, argv); }
