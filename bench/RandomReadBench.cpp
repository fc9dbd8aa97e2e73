// Random 4 KiB reads across a recording of 1000 segments through the
// concatenation joiner, against random 4 KiB reads of one file of the same
// size; and what Locate costs for 10, 100 and 1000 segments.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchFiles.h"
#include "bench/PlainFile.h"
#include "bench/RatioReport.h"
#include "joiners/MpegSegmentJoiner.h"

namespace qm::bench {
namespace {

constexpr int kSegments = 1000;
constexpr int64_t kSegmentSize = 128 << 10;
constexpr int64_t kTotal = kSegments * kSegmentSize;
constexpr uint32_t kReadSize = 4 << 10;
constexpr int kOffsets = 8192;
const int kLocateCounts[] = {10, 100, 1000};

// Offsets spread evenly over [0, limit), the same on every run.
std::vector<int64_t> RandomOffsets(int64_t limit) {
    std::mt19937_64 random(20261222);
    std::uniform_int_distribution<int64_t> pick(0, limit - 1);
    std::vector<int64_t> offsets(kOffsets);
    for (int64_t& o : offsets) o = pick(random);
    return offsets;
}

void JoinerRandomReads(benchmark::State& state, MpegSegmentJoiner& joiner, const std::vector<int64_t>& offsets) {
    std::vector<uint8_t> buffer(kReadSize);
    for (auto _ : state) {
        for (int64_t o : offsets) {
            uint32_t got = 0;
            if (joiner.Seek(o) != S_OK || joiner.Read(buffer.data(), kReadSize, &got) != S_OK || got != kReadSize) {
                state.SkipWithError("a joiner read failed");
                return;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kOffsets);
}

void PlainRandomReads(benchmark::State& state, PlainFile& file, const std::vector<int64_t>& offsets) {
    std::vector<uint8_t> buffer(kReadSize);
    for (auto _ : state) {
        for (int64_t o : offsets) {
            if (file.ReadAt(o, buffer.data(), kReadSize) != kReadSize) {
                state.SkipWithError("a plain read failed");
                return;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kOffsets);
}

void Locates(benchmark::State& state, SegmentJoiner& joiner, const std::vector<int64_t>& offsets) {
    for (auto _ : state) {
        for (int64_t o : offsets) {
            int segment;
            int64_t inSegment, left;
            joiner.Locate(o, &segment, &inSegment, &left);
            benchmark::DoNotOptimize(segment);
            benchmark::DoNotOptimize(left);
        }
    }
    state.SetItemsProcessed(state.iterations() * kOffsets);
}

std::string LocateName(int count) { return "locate/" + std::to_string(count) + "segments"; }

int Main(int argc, char** argv) {
    BenchFiles files;
    std::vector<std::string> segments;
    std::string single;
    if (!files.WriteStreamSegments("take", kSegments, kSegmentSize, &segments) ||
        !files.WriteStreamFile("single.mpg", kTotal, &single)) {
        std::fprintf(stderr, "cannot write the files\n");
        return 1;
    }
    MpegSegmentJoiner joiner;
    PlainFile plain(single);
    if (joiner.Build(segments) != S_OK || joiner.SegmentCount() != kSegments || !plain.IsOpen()) {
        std::fprintf(stderr, "the joiner did not take every segment, or the single file did not open\n");
        return 1;
    }
    // Every read lies inside the virtual file; some cross a segment's end.
    const std::vector<int64_t> readOffsets = RandomOffsets(kTotal - kReadSize);
    benchmark::RegisterBenchmark("random4KiB/joiner1000",
                                 [&](benchmark::State& s) { JoinerRandomReads(s, joiner, readOffsets); });
    benchmark::RegisterBenchmark("random4KiB/plain", [&](benchmark::State& s) { PlainRandomReads(s, plain, readOffsets); });

    std::vector<MpegSegmentJoiner> locators(sizeof kLocateCounts / sizeof kLocateCounts[0]);
    std::vector<std::vector<int64_t>> locateOffsets;
    for (size_t i = 0; i < locators.size(); ++i) {
        const int count = kLocateCounts[i];
        if (locators[i].Build(SegmentList(segments.begin(), segments.begin() + count)) != S_OK ||
            locators[i].SegmentCount() != count) {
            std::fprintf(stderr, "a joiner of %d segments did not build\n", count);
            return 1;
        }
        locateOffsets.push_back(RandomOffsets(count * kSegmentSize));
    }
    for (size_t i = 0; i < locators.size(); ++i)
        benchmark::RegisterBenchmark(LocateName(kLocateCounts[i]).c_str(), [&, i](benchmark::State& s) {
            Locates(s, locators[i], locateOffsets[i]);
        });

    RatioReport report;
    if (!RunBenchmarks(argc, argv, &report)) return 2;
    PrintRatio("random 4 KiB reads, 1000 segments / one file of the same size",
               SpeedRatio(report, "random4KiB/joiner1000", "random4KiB/plain"), Goal::AtLeast, 0.8);
    for (int count : kLocateCounts) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f ns per call",
                      report.MedianSeconds(LocateName(count)) * 1e9 / kOffsets);
        PrintFigure("Locate, " + std::to_string(count) + " segments", text);
    }
    PrintFigure("Locate cost growth, 1000 segments / 10 segments",
                std::to_string(CostRatio(report, LocateName(1000), LocateName(10))) + " (a scan: about 100)");
    // What finding the segment adds to a read: a scan over 1000 segments
    // costs about a fifth of the read itself.
    const double plainRead = report.MedianSeconds("random4KiB/plain") / kOffsets;
    const double locate = report.MedianSeconds(LocateName(1000)) / kOffsets;
    PrintRatio("Locate, 1000 segments / one plain 4 KiB read", plainRead > 0 ? locate / plainRead : 0,
               Goal::AtMost, 0.1);
    return 0;
}

}  // namespace
}  // namespace qm::bench

int main(int argc, char** argv) { return qm::bench::Main(argc, argv); }
