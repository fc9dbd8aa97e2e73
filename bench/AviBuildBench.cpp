// Build of the AVI joiner over 10, 100 and 1000 DV AVI segments of one to
// three index chunks each, against plain reads of the same headers and
// index chunks; and the heap a built joiner took at its peak against the
// index chunks it holds plus 1 MiB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "joiners/AviSegmentJoiner.h"
#include "joiners/FixedDvAviLayout.h"
#include "bench/BenchFiles.h"
#include "bench/HeapCounter.h"
#include "bench/PlainFile.h"
#include "bench/RatioReport.h"

namespace qm::bench {
namespace {

const int kCounts[] = {10, 100, 1000};
constexpr uint32_t kFramesPerChunk = 2;

uint64_t GetU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Sparse segments: full length and complete indexes, but only the first
// and last frame written; Build reads nothing of the frames.
std::vector<test::DvSegmentRecipe> Recipes(int count) {
    std::vector<test::DvSegmentRecipe> recipes(count);
    for (int i = 0; i < count; ++i) {
        recipes[i].framesPerChunk = kFramesPerChunk;
        recipes[i].frames = kFramesPerChunk * (1 + i % 3);
        recipes[i].sparse = true;
    }
    return recipes;
}

SegmentList FirstOf(const std::vector<std::string>& paths, int count) {
    return SegmentList(paths.begin(), paths.begin() + count);
}

// One Build and the Close that ends it (the files and chunks go, as the
// baseline's do at the end of its pass).
bool BuildJoiner(AviSegmentJoiner& joiner, const SegmentList& list) {
    const bool built = joiner.Build(list) == S_OK && joiner.SegmentCount() == static_cast<int>(list.size());
    joiner.Close();
    return built;
}

// Opens each segment, reads its header, then each standard index chunk
// that its super index names: with holdEach, into a buffer of its own held
// to the end of the pass as the joiner holds its chunks (the memory that
// holds the index is part of having read it); else into one reused buffer.
bool ReadHeadersAndChunks(const SegmentList& list, bool holdEach, std::vector<uint8_t>& header,
                          std::vector<uint8_t>& reused) {
    std::vector<std::unique_ptr<uint8_t[]>> chunks;
    chunks.reserve(avi::kMaxChunks);
    for (const std::string& path : list) {
        PlainFile file(path);
        if (file.ReadAt(0, header.data(), avi::kHeaderBytes) != avi::kHeaderBytes) return false;
        uint32_t count;
        std::memcpy(&count, &header[avi::kSuperEntries], sizeof count);
        for (uint32_t m = 0; m < count && chunks.size() < avi::kMaxChunks; ++m) {
            const auto at = static_cast<int64_t>(GetU64(&header[avi::kSuperIndex + avi::kSuperEntryBytes * m]));
            chunks.emplace_back(holdEach ? new uint8_t[avi::kChunkBytes] : nullptr);
            uint8_t* into = holdEach ? chunks.back().get() : reused.data();
            if (file.ReadAt(at, into, avi::kChunkBytes) != avi::kChunkBytes) return false;
        }
    }
    benchmark::DoNotOptimize(reused.data());
    benchmark::DoNotOptimize(chunks.data());
    return true;
}

std::string Name(const char* baseline, int count) {
    return std::string("avibuild/") + baseline + "/" + std::to_string(count);
}

// The heap one joiner held at most while it was made and built.
bool PeakOfBuild(const SegmentList& list, size_t* peak, uint32_t* chunks) {
    SegmentList copy = list;
    heap::ResetPeak();
    const size_t before = heap::Live();
    auto joiner = std::make_unique<AviSegmentJoiner>();
    const bool built = joiner->Build(std::move(copy)) == S_OK;
    *peak = heap::Peak() - before;
    *chunks = joiner->ChunkCount();
    return built && joiner->SegmentCount() == static_cast<int>(list.size());
}

int Main(int argc, char** argv) {
    BenchFiles files;
    std::vector<std::string> paths;
    if (!files.WriteDvSegments("take", Recipes(kCounts[2]), &paths)) {
        std::fprintf(stderr, "cannot write the segment files\n");
        return 1;
    }
    std::vector<SegmentList> lists;
    for (int count : kCounts) lists.push_back(FirstOf(paths, count));
    AviSegmentJoiner joiner;
    std::vector<uint8_t> header(avi::kHeaderBytes), reused(avi::kChunkBytes);
    for (size_t i = 0; i < lists.size(); ++i) {
        const SegmentList& list = lists[i];
        RegisterPair(
            Name("held", kCounts[i]), [&] { return BuildJoiner(joiner, list); },
            [&] { return ReadHeadersAndChunks(list, true, header, reused); });
        RegisterPair(
            Name("reused", kCounts[i]), [&] { return BuildJoiner(joiner, list); },
            [&] { return ReadHeadersAndChunks(list, false, header, reused); });
    }
    RatioReport report;
    if (!RunBenchmarks(argc, argv, &report)) return 2;

    for (int count : kCounts) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", report.CostRatio(Name("reused", count)));
        PrintFigure("AVI Build, " + std::to_string(count) + " segments / the same reads into one reused buffer", text);
    }
    for (int count : kCounts)
        PrintRatio("AVI Build, " + std::to_string(count) + " segments / plain reads of its headers and index chunks",
                   report.CostRatio(Name("held", count)), Goal::AtMost, 1.1, report.CostSpread(Name("held", count)));
    // Linear growth: from 10 to 1000 segments Build grows no faster than the
    // plain reads do (the caches of the machine make neither quite linear).
    const double few = report.CostRatio(Name("held", kCounts[0]));
    const double many = report.CostRatio(Name("held", kCounts[2]));
    PrintRatio("AVI Build growth from 10 to 1000 segments / the plain reads' growth", few > 0 ? many / few : 0,
               Goal::AtMost, 1.5);
    for (size_t i = 0; i < lists.size(); ++i) {
        size_t peak = 0;
        uint32_t chunks = 0;
        const bool built = PeakOfBuild(lists[i], &peak, &chunks);
        const double allowed = static_cast<double>(chunks) * avi::kChunkBytes + (1 << 20);
        char text[96];
        std::snprintf(text, sizeof text, "%.2f MiB at peak, %u index chunks (%.2f MiB)", peak / 1048576.0, chunks,
                      static_cast<double>(chunks) * avi::kChunkBytes / 1048576.0);
        PrintFigure("AVI joiner heap, " + std::to_string(kCounts[i]) + " segments", text);
        PrintRatio("AVI joiner peak heap, " + std::to_string(kCounts[i]) + " segments / (index chunks + 1 MiB)",
                   built ? peak / allowed : 0, Goal::AtMost, 1.0);
    }
    return 0;
}

}  // namespace
}  // namespace qm::bench

int main(int argc, char** argv) { return qm::bench::Main(argc, argv); }
