// Build of the joiner for AVI segments of any layout over 100 segments (one
// recording indexed by idx1, one by OpenDML indexes over RIFF AVIX parts),
// against plain reads of the same segments' headers and index chunks: what
// Build must read at the least, without parsing or planning anything.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/PlainFile.h"
#include "bench/RatioReport.h"
#include "joiners/OpenDmlSegmentJoiner.h"
#include "tests/fixtures/AnyAviWriter.h"
#include "tests/support/TempFolder.h"

namespace qm::bench {
namespace {

constexpr int kSegments = 100;
// A minute of 25 frames/s video with an audio chunk a frame: 3000 index entries.
constexpr uint32_t kFrames = 1500;

struct Recording {
    SegmentList paths;
    std::vector<test::AnyAviContent> layouts;
};

bool WriteRecording(const test::TempFolder& folder, const std::string& base, test::AnyAviIndex index,
                    Recording* recording) {
    for (int i = 0; i < kSegments; ++i) {
        test::AnyAviRecipe r;
        r.seed = static_cast<uint32_t>(i + 1);
        r.frames = kFrames;
        r.frameBytes = 64;
        r.audioChunkBytes = 32;
        r.index = index;
        r.framesPerPart = index == test::AnyAviIndex::OpenDml ? kFrames / 3 : 0;
        test::AnyAviContent content;
        const std::string path = folder.File(base + std::to_string(i) + ".avi");
        if (!test::WriteAnyAvi(path, r, &content)) return false;
        content.chunks.clear();  // only where the header and the index lie is kept
        recording->paths.push_back(path);
        recording->layouts.push_back(std::move(content));
    }
    return true;
}

bool BuildJoiner(OpenDmlSegmentJoiner& joiner, const SegmentList& list) {
    const bool built = joiner.Build(list) == S_OK && joiner.SegmentCount() == static_cast<int>(list.size());
    joiner.Close();
    return built;
}

// Opens each segment and reads its header and each index chunk, each into a
// buffer of its own held to the end of the pass, as Build holds what it read.
bool ReadHeadersAndIndexes(const Recording& recording) {
    std::vector<std::unique_ptr<uint8_t[]>> held;
    for (size_t i = 0; i < recording.paths.size(); ++i) {
        PlainFile file(recording.paths[i]);
        const test::AnyAviContent& layout = recording.layouts[i];
        held.emplace_back(new uint8_t[layout.headerBytes]);
        if (file.ReadAt(0, held.back().get(), layout.headerBytes) != layout.headerBytes) return false;
        for (const auto& [offset, size] : layout.indexChunks) {
            held.emplace_back(new uint8_t[size]);
            if (file.ReadAt(offset, held.back().get(), size) != size) return false;
        }
    }
    benchmark::DoNotOptimize(held.data());
    return true;
}

int Main(int argc, char** argv) {
    test::TempFolder folder;
    Recording idx1, openDml;
    if (!WriteRecording(folder, "idx1-", test::AnyAviIndex::Idx1, &idx1) ||
        !WriteRecording(folder, "odml-", test::AnyAviIndex::OpenDml, &openDml)) {
        std::fprintf(stderr, "cannot write the segment files\n");
        return 1;
    }
    OpenDmlSegmentJoiner joiner;
    RegisterPair(
        "anyavibuild/idx1", [&] { return BuildJoiner(joiner, idx1.paths); }, [&] { return ReadHeadersAndIndexes(idx1); });
    RegisterPair(
        "anyavibuild/opendml", [&] { return BuildJoiner(joiner, openDml.paths); },
        [&] { return ReadHeadersAndIndexes(openDml); });
    RatioReport report;
    if (!RunBenchmarks(argc, argv, &report)) return 2;
    // Build parses every index entry, finds its movi list and writes it
    // anew, where the baseline only reads the bytes: some 5 to 9 times the
    // reads here. The bound catches work that grows faster than the entries.
    PrintRatio("AVI of any layout Build, 100 idx1 segments / plain reads of their headers and indexes",
               report.CostRatio("anyavibuild/idx1"), Goal::AtMost, 12.0);
    PrintRatio("AVI of any layout Build, 100 OpenDML segments / plain reads of their headers and indexes",
               report.CostRatio("anyavibuild/opendml"), Goal::AtMost, 12.0);
    return 0;
}

}  // namespace
}  // namespace qm::bench

int main(int argc, char** argv) { return qm::bench::Main(argc, argv); }
