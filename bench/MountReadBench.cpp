// qm_bench_mount MOUNTED CAT_OUTPUT LIST [benchmark flags]
//
// Reads of a recording's file in a `quillmark mount` folder against reads of
// the same bytes written out by `quillmark cat`, both from the page cache,
// and against reads through the joiner in this process: sequential 1 MiB
// reads and random 4 KiB reads, with what the kernel cached of the mounted
// file kept (as a player meets it after the first pass) and dropped before
// each pass (every read then goes to the mount's own threads), and 8 threads
// reading at random at once. Timed by the wall clock: the mount's work is
// done in another process.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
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
constexpr uint32_t kThreadRead = 64 << 10;
constexpr int kRandomReads = 4096;
constexpr int kThreads = 8;

// Page-aligned: the page cache copies into a buffer 16 bytes past a page
// boundary, where a plain allocation of a MiB lands, at a fraction of the
// speed on common processors, which would slow every side but the mount's.
class Buffer {
public:
    explicit Buffer(size_t size) : bytes(static_cast<uint8_t*>(std::aligned_alloc(4096, size))), length(size) {}
    uint8_t* data() { return bytes.Get(); }
    size_t size() const { return length; }

private:
    HeapBlock<uint8_t> bytes;
    size_t length;
};

bool ReadInOrder(PlainFile& file, int64_t size, Buffer& buffer) {
    for (int64_t done = 0; done < size;) {
        const uint32_t got = file.ReadAt(done, buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (got == 0) return false;
        benchmark::DoNotOptimize(buffer.data());
        done += got;
    }
    return true;
}

bool ReadAtRandom(PlainFile& file, const std::vector<int64_t>& offsets, uint32_t length, Buffer& buffer) {
    for (int64_t o : offsets) {
        if (file.ReadAt(o, buffer.data(), length) != length) return false;
        benchmark::DoNotOptimize(buffer.data());
    }
    return true;
}

// kThreads threads, each reading its share of the offsets.
bool ReadAtRandomFromThreads(PlainFile& file, const std::vector<int64_t>& offsets) {
    std::vector<std::thread> threads;
    std::vector<char> ok(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Buffer buffer(kThreadRead);
            bool good = true;
            for (size_t i = static_cast<size_t>(t); i < offsets.size() && good; i += kThreads)
                good = file.ReadAt(offsets[i], buffer.data(), kThreadRead) == kThreadRead;
            ok[static_cast<size_t>(t)] = good;
        });
    for (std::thread& t : threads) t.join();
    for (char k : ok)
        if (!k) return false;
    return true;
}

bool ReadThroughJoiner(ByteStream& stream, int64_t size, Buffer& buffer) {
    if (stream.SetPointer(0) != S_OK) return false;
    for (int64_t done = 0; done < size;) {
        uint32_t got = 0;
        if (FAILED(stream.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), FALSE, &got)) || got == 0)
            return false;
        benchmark::DoNotOptimize(buffer.data());
        done += got;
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

std::string Ratio(double value, const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "%.3f (%s)", value, what);
    return text;
}

int Main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: qm_bench_mount MOUNTED CAT_OUTPUT LIST [benchmark flags]\n");
        return 2;
    }
    const std::string mountedPath = argv[1], catPath = argv[2], listPath = argv[3];
    PlainFile mounted(mountedPath), joined(catPath);
    const int64_t size = joined.Size();
    SegmentList list;
    SegmentSourceCore source;
    if (!mounted.IsOpen() || !joined.IsOpen() || mounted.Size() != size || size < (1 << 20) ||
        FAILED(ReadSegmentList(listPath, &list)) || source.LoadSegmentList(list) != S_OK ||
        source.Stream().Size(nullptr) != size) {
        std::fprintf(stderr, "qm_bench_mount: the mounted file, the cat output and the list do not agree\n");
        return 1;
    }
    // A descriptor of the mounted file of its own, to drop what the kernel cached of it.
    const int dropper = ::open(mountedPath.c_str(), O_RDONLY | O_CLOEXEC);
    Buffer big(kSequentialRead), small(kRandomRead);
    const Pass drop = [dropper] { return ::posix_fadvise(dropper, 0, 0, POSIX_FADV_DONTNEED) == 0; };
    const Pass warm = [&] { return ReadInOrder(mounted, size, big); };
    const std::vector<int64_t> offsets = RandomOffsets(size - kRandomRead, kRandomReads);
    const std::vector<int64_t> threadOffsets = RandomOffsets(size - kThreadRead, kRandomReads);

    const Pass catSequential = [&] { return ReadInOrder(joined, size, big); };
    const Pass catRandom = [&] { return ReadAtRandom(joined, offsets, kRandomRead, small); };
    RegisterWallPair(
        "sequential/warm", [&] { return ReadInOrder(mounted, size, big); }, catSequential, warm);
    RegisterWallPair(
        "sequential/dropped", [&] { return ReadInOrder(mounted, size, big); }, catSequential, drop);
    RegisterWallPair(
        "sequential/joiner", [&] { return ReadInOrder(mounted, size, big); },
        [&] { return ReadThroughJoiner(source.Stream(), size, big); }, drop);
    RegisterWallPair(
        "random/warm", [&] { return ReadAtRandom(mounted, offsets, kRandomRead, small); }, catRandom, warm);
    RegisterWallPair(
        "random/dropped", [&] { return ReadAtRandom(mounted, offsets, kRandomRead, small); }, catRandom, drop);
    RegisterWallPair(
        "threads/dropped", [&] { return ReadAtRandomFromThreads(mounted, threadOffsets); },
        [&] { return ReadAtRandomFromThreads(joined, threadOffsets); }, drop);

    std::vector<char*> flags{argv[0]};
    for (int i = 4; i < argc; ++i) flags.push_back(argv[i]);
    RatioReport report;
    const bool ran = RunBenchmarks(static_cast<int>(flags.size()), flags.data(), &report);
    ::close(dropper);
    if (!ran) return 2;
    PrintRatio("quillmark mount, sequential 1 MiB reads, page cache warm / the cat output's",
               report.SpeedRatio("sequential/warm"), Goal::AtLeast, 0.7);
    PrintRatio("quillmark mount, random 4 KiB reads, page cache warm / the cat output's",
               report.SpeedRatio("random/warm"), Goal::AtLeast, 0.5);
    PrintFigure("quillmark mount, sequential 1 MiB reads, every one through the mount / the cat output's",
                Ratio(report.SpeedRatio("sequential/dropped"), "FUSE round trips of at most 128 KiB"));
    PrintFigure("quillmark mount, sequential 1 MiB reads, every one through the mount / the joiner in-process",
                Ratio(report.SpeedRatio("sequential/joiner"), "what FUSE adds to the joiner"));
    PrintFigure("quillmark mount, random 4 KiB reads, every one through the mount / the cat output's",
                Ratio(report.SpeedRatio("random/dropped"), "a kernel round trip per read"));
    PrintFigure("quillmark mount, 8 threads of random 64 KiB reads through the mount / the cat output's",
                Ratio(report.SpeedRatio("threads/dropped"), "reads served side by side"));
    return 0;
}

}  // namespace
}  // namespace qm::bench

int main(int argc, char** argv) { return qm::bench::Main(argc, argv); }
