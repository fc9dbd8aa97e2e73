// Random 4 KiB reads across a recording of 1000 segments through the
// concatenation joiner, against the same reads straight from the 1000 files
// and against random 4 KiB reads of one file of the same size; and what
// Locate costs for 10, 100 and 1000 segments.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "joiners/MpegSegmentJoiner.h"
#include "bench/BenchFiles.h"
#include "bench/PlainFile.h"
#include "bench/RatioReport.h"

namespace qm::bench {
namespace {

constexpr int kSegments = 1000;
constexpr int64_t kSegmentSize = 128 << 10;
// 1000 * 131072 = 131072000 bytes; the 64-bit kSegmentSize makes the product 64-bit.
constexpr int64_t kTotal = kSegments * kSegmentSize;
constexpr uint32_t kReadSize = 4 << 10;
// Reads or Locate calls in one pass; the reports divide a pass's seconds by it to get the cost of
// one.
constexpr int kOffsets = 8192;
const int kLocateCounts[] = {10, 100, 1000};

// Offsets spread evenly over [0, limit), the same on every run.
std::vector<int64_t> RandomOffsets(int64_t limit) {
    // The fixed seed gives every pair the same work. The limit must be at least 1, or the range
    // handed to the distribution is empty.
    std::mt19937_64 random(20261222);
    std::uniform_int_distribution<int64_t> pick(0, limit - 1);
    std::vector<int64_t> offsets(kOffsets);
    for (int64_t& o : offsets) o = pick(random);
    return offsets;
}

bool JoinerRandomReads(MpegSegmentJoiner& joiner, const std::vector<int64_t>& offsets, std::vector<uint8_t>& buffer) {
    for (int64_t o : offsets) {
        uint32_t got = 0;
        // A short read fails the pass, so the joiner has to carry a read over a segment's end
        // within one call, as PlainReadsAcrossFiles does by hand.
        if (joiner.Seek(o) != S_OK || joiner.Read(buffer.data(), kReadSize, &got) != S_OK || got != kReadSize)
            return false;
        benchmark::DoNotOptimize(buffer.data());
    }
    return true;
}

bool PlainRandomReads(PlainFile& file, const std::vector<int64_t>& offsets, std::vector<uint8_t>& buffer) {
    for (int64_t o : offsets) {
        if (file.ReadAt(o, buffer.data(), kReadSize) != kReadSize) return false;
        benchmark::DoNotOptimize(buffer.data());
    }
    return true;
}

// The same reads straight from the segment files, without the joiner.
bool PlainReadsAcrossFiles(std::vector<PlainFile>& files, const std::vector<int64_t>& offsets,
                           std::vector<uint8_t>& buffer) {
    for (int64_t o : offsets) {
        // Splits a read that crosses a segment's end. Offset 130000 falls in file 0 at 130000,
        // where 1072 bytes are left; the next turn starts file 1 at 0 and takes the other 3024.
        // The offsets must leave kReadSize bytes before kTotal, or f would run past the last file.
        size_t f = static_cast<size_t>(o / kSegmentSize);
        int64_t at = o % kSegmentSize;
        for (uint32_t done = 0; done < kReadSize; at = 0, ++f) {
            const auto want = static_cast<uint32_t>(std::min<int64_t>(kReadSize - done, kSegmentSize - at));
            if (files[f].ReadAt(at, buffer.data() + done, want) != want) return false;
            done += want;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    return true;
}

bool Locates(SegmentJoiner& joiner, const std::vector<int64_t>& offsets) {
    for (int64_t o : offsets) {
        int segment;
        int64_t inSegment, left;
        joiner.Locate(o, &segment, &inSegment, &left);
        // Keeps the compiler from dropping a call whose results nothing else uses.
        benchmark::DoNotOptimize(segment);
        benchmark::DoNotOptimize(left);
    }
    return true;
}

// The name under which a benchmark is registered is also the key that finds its times in the
// report, so both sides build it here.
std::string LocateName(int count) { return "locate/" + std::to_string(count) + "segments"; }

int Main(int argc, char** argv) {
    BenchFiles files;
    std::vector<std::string> segments;
    std::string single;
    // The segments together and the single file both hold kTotal bytes, so one list of offsets is
    // valid for either.
    if (!files.WriteStreamSegments("take", kSegments, kSegmentSize, &segments) ||
        !files.WriteStreamFile("single.mpg", kTotal, &single)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }
    MpegSegmentJoiner joiner;
    PlainFile plain(single);
    // The count is checked as well as the result, because the offsets are drawn for all kSegments
    // segments and would reach past the end of a shorter stream.
    if (joiner.Build(segments) != S_OK || joiner.SegmentCount() != kSegments || !plain.IsOpen()) {
        std::fprintf(stderr, "the joiner did not take every segment, or the single file did not open\n");
        return 1;
    }
    // Every read lies inside the virtual file; some cross a segment's end.
    const std::vector<int64_t> readOffsets = RandomOffsets(kTotal - kReadSize);
    // One buffer serves every read pass, so both sides of a pair write to the same memory. The
    // passes hold references to it and to the other locals here, which must therefore live until
    // RunBenchmarks returns.
    std::vector<uint8_t> buffer(kReadSize);
    // The files are opened once, before any timing, and stay open for the whole run, so the passes
    // measure reads and not opens.
    std::vector<PlainFile> segmentFiles;
    for (const std::string& p : segments) segmentFiles.emplace_back(p);
    // What the joiner adds to reading the same 1000 files directly, and both
    // against one file of the same size (what 1000 files cost the system).
    RegisterPair(
        "random4KiB", [&] { return JoinerRandomReads(joiner, readOffsets, buffer); },
        [&] { return PlainReadsAcrossFiles(segmentFiles, readOffsets, buffer); });
    // The same joiner pass as in the pair above, timed anew beside its own baseline, since a ratio
    // is taken only between passes of one pair.
    RegisterPair(
        "random4KiB/onefile", [&] { return JoinerRandomReads(joiner, readOffsets, buffer); },
        [&] { return PlainRandomReads(plain, readOffsets, buffer); });
    RegisterPair(
        "random4KiB/files", [&] { return PlainReadsAcrossFiles(segmentFiles, readOffsets, buffer); },
        [&] { return PlainRandomReads(plain, readOffsets, buffer); });

    // One joiner for each entry of kLocateCounts, under the same index as its offsets in
    // locateOffsets.
    std::vector<MpegSegmentJoiner> locators(sizeof kLocateCounts / sizeof kLocateCounts[0]);
    std::vector<std::vector<int64_t>> locateOffsets;
    for (size_t i = 0; i < locators.size(); ++i) {
        const int count = kLocateCounts[i];
        // Takes the first count paths, so the smaller joiners are prefixes of the full recording.
        if (locators[i].Build(SegmentList(segments.begin(), segments.begin() + count)) != S_OK ||
            locators[i].SegmentCount() != count) {
            std::fprintf(stderr, "a joiner of %d segments did not build\n", count);
            return 1;
        }
        // Spread over this joiner's own length; for 10 segments the offsets lie below 1310720.
        locateOffsets.push_back(RandomOffsets(count * kSegmentSize));
    }
    // The index is captured by value because the passes run after this loop has ended; the vectors
    // are captured by reference.
    for (size_t i = 0; i < locators.size(); ++i)
        RegisterSingle(LocateName(kLocateCounts[i]), [&, i] { return Locates(locators[i], locateOffsets[i]); });

    RatioReport report;
    // Exit code 2 stands for flags the benchmark library did not recognize, 1 for a failed setup.
    if (!RunBenchmarks(argc, argv, &report)) return 2;
    // The ratio is the baseline's time over the joiner's, so 0.9 lets the joiner take up to about
    // 1.11 times as long as the direct reads.
    PrintRatio("random 4 KiB reads, 1000 segments / the same reads straight from the 1000 files",
               report.SpeedRatio("random4KiB"), Goal::AtLeast, 0.9, report.SpeedSpread("random4KiB"));
    {
        char text[96];
        std::snprintf(text, sizeof text, "%.3f (spread %s)", report.SpeedRatio("random4KiB/onefile"),
                      report.SpeedSpread("random4KiB/onefile").c_str());
        PrintFigure("random 4 KiB reads, 1000 segments / one file of the same size", text);
        std::snprintf(text, sizeof text, "%.3f (what 1000 files cost the system itself)",
                      report.SpeedRatio("random4KiB/files"));
        PrintFigure("random 4 KiB reads straight from the 1000 segment files / one file", text);
    }
    for (int count : kLocateCounts) {
        char text[64];
        // Seconds covers a whole pass: 81.92 microseconds over 8192 calls are 10 ns per call.
        std::snprintf(text, sizeof text, "%.1f ns per call", report.Seconds(LocateName(count)) * 1e9 / kOffsets);
        PrintFigure("Locate, " + std::to_string(count) + " segments", text);
    }
    // Seconds is 0 for a benchmark that did not run, for instance when a filter flag left it out;
    // the test avoids dividing by that.
    PrintFigure("Locate cost growth, 1000 segments / 10 segments",
                std::to_string(report.Seconds(LocateName(10)) > 0
                                   ? report.Seconds(LocateName(1000)) / report.Seconds(LocateName(10))
                                   : 0) +
                    " (a scan: about 100)");
    // What finding the segment adds to a read: a scan over 1000 segments
    // costs about a fifth of the read itself.
    const double plainRead = report.BaselineSeconds("random4KiB") / kOffsets;
    // Both figures are per offset, so they compare directly: 20 ns for Locate against 500 ns for a
    // read gives 0.04, within the limit of 0.1.
    const double locate = report.Seconds(LocateName(1000)) / kOffsets;
    PrintRatio("Locate, 1000 segments / one plain 4 KiB read", plainRead > 0 ? locate / plainRead : 0, Goal::AtMost,
               0.1);
    return 0;
}

}  // namespace
}  // namespace qm::bench

int main(int argc, char** argv) { return qm::bench::Main(argc, argv); }
