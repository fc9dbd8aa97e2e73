// Build of the joiner for AVI segments of any layout over 100 segments (one
// recording indexed by idx1, one by OpenDML indexes over RIFF AVIX parts),
// against plain reads of the same segments' headers and index chunks: what
// Build must read at the least, without parsing or planning anything. And
// Build over hostile segments against plain reads of the files whole: two of
// 17 KB (a super index of 1000 entries all naming one standard index that
// claims 64 MiB), and one of 32 MB without an index that holds 4 million
// empty ix00 chunks and one frame. Its work is bounded by the bytes they
// hold, and so is its memory: the peak heap of each Build is shown beside
// its time, against the bytes of its files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "joiners/AnyLayoutAviJoiner.h"
#include "bench/HeapCounter.h"
#include "bench/PlainFile.h"
#include "bench/RatioReport.h"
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

bool BuildJoiner(AnyLayoutAviJoiner& joiner, const SegmentList& list) {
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

// The hostile segment: a small OpenDML file whose video super index names
// its one standard index 1000 times, that index claiming 64 MiB.
bool WriteHostile(const std::string& path) {
    test::AnyAviRecipe r;
    r.index = test::AnyAviIndex::OpenDml;
    r.superIndexRoom = 1000;
    test::AnyAviContent content;
    if (!test::WriteAnyAvi(path, r, &content) || content.indexChunks.empty()) return false;
    std::vector<uint8_t> bytes = test::ReadWholeFile(path);
    size_t indx = 0;
    for (size_t at = 12; at + 4 <= content.headerBytes && indx == 0; ++at)
        if (std::memcmp(&bytes[at], "indx", 4) == 0) indx = at;
    if (indx == 0) return false;
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(indx + 12, 1000);
    for (size_t e = 1; e < 1000; ++e) std::memcpy(&bytes[indx + 32 + 16 * e], &bytes[indx + 32], 16);
    put32(static_cast<size_t>(content.indexChunks[0].first) + 4, 64u << 20);
    return test::WriteFile(path, bytes);
}

// The index-less segment: one frame after `count` ix00 chunks of no body,
// each 8 bytes, in the movi list of a small idx1 file of one frame whose
// idx1 is left out.
bool WriteIx00Flood(const std::string& path, uint32_t count) {
    test::AnyAviRecipe r;
    r.frames = 1;
    r.audio = false;
    test::AnyAviContent content;
    if (!test::WriteAnyAvi(path, r, &content) || content.indexChunks.empty()) return false;
    const std::vector<uint8_t> small = test::ReadWholeFile(path);
    const size_t moviBody = content.headerBytes + 12;
    const auto idx1 = static_cast<size_t>(content.indexChunks[0].first);
    std::vector<uint8_t> bytes(small.begin(), small.begin() + static_cast<std::ptrdiff_t>(moviBody));
    bytes.reserve(bytes.size() + size_t{8} * count + (idx1 - moviBody));
    for (uint32_t i = 0; i < count; ++i) bytes.insert(bytes.end(), {'i', 'x', '0', '0', 0, 0, 0, 0});
    bytes.insert(bytes.end(), small.begin() + static_cast<std::ptrdiff_t>(moviBody),
                 small.begin() + static_cast<std::ptrdiff_t>(idx1));
    auto put32 = [&](size_t at, uint64_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(4, bytes.size() - 8);
    put32(content.headerBytes + 4, bytes.size() - content.headerBytes - 8);
    return test::WriteFile(path, bytes);
}

// Each file read whole into a buffer of its own, held to the end of the pass.
bool ReadWhole(const SegmentList& paths) {
    std::vector<std::vector<uint8_t>> held;
    for (const std::string& path : paths) {
        PlainFile file(path);
        held.emplace_back(static_cast<size_t>(std::max<int64_t>(file.Size(), 0)));
        for (size_t at = 0; at < held.back().size();) {
            const auto want = static_cast<uint32_t>(std::min<size_t>(held.back().size() - at, 1 << 20));
            const uint32_t got = file.ReadAt(static_cast<int64_t>(at), held.back().data() + at, want);
            if (got == 0) return false;
            at += got;
        }
        if (held.back().empty()) return false;
    }
    benchmark::DoNotOptimize(held.data());
    return true;
}

// The heap one joiner held at most while it was made and built, over the
// bytes of the files it read; 0 when the Build failed.
double PeakHeapPerFileByte(const SegmentList& list) {
    int64_t bytes = 0;
    for (const std::string& path : list) bytes += PlainFile(path).Size();
    heap::ResetPeak();
    const size_t before = heap::Live();
    bool built = false;
    {
        AnyLayoutAviJoiner joiner;
        built = joiner.Build(list) == S_OK && joiner.SegmentCount() == static_cast<int>(list.size());
    }
    const size_t peak = heap::Peak() - before;
    return built && bytes > 0 ? static_cast<double>(peak) / static_cast<double>(bytes) : 0;
}

int Main(int argc, char** argv) {
    test::TempFolder folder;
    Recording idx1, openDml;
    if (!WriteRecording(folder, "idx1-", test::AnyAviIndex::Idx1, &idx1) ||
        !WriteRecording(folder, "odml-", test::AnyAviIndex::OpenDml, &openDml)) {
        std::fprintf(stderr, "cannot write the segment files\n");
        return 1;
    }
    const SegmentList hostile = {folder.File("hostile1.avi"), folder.File("hostile2.avi")};
    if (!WriteHostile(hostile[0]) || !WriteHostile(hostile[1])) {
        std::fprintf(stderr, "cannot write the hostile segment files\n");
        return 1;
    }
    const SegmentList flood = {folder.File("ix00-flood.avi")};
    if (!WriteIx00Flood(flood[0], 4000000)) {
        std::fprintf(stderr, "cannot write the segment file of 4 million ix00 chunks\n");
        return 1;
    }
    AnyLayoutAviJoiner joiner;
    RegisterPair(
        "anyavibuild/hostile", [&] { return BuildJoiner(joiner, hostile); }, [&] { return ReadWhole(hostile); });
    RegisterPair(
        "anyavibuild/ix00", [&] { return BuildJoiner(joiner, flood); }, [&] { return ReadWhole(flood); });
    RegisterPair(
        "anyavibuild/idx1", [&] { return BuildJoiner(joiner, idx1.paths); },
        [&] { return ReadHeadersAndIndexes(idx1); });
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
    // Opening and walking a file costs some reads of its header beside
    // the whole read; a claimed size allocated and filled before it is
    // checked cost a million times the read.
    PrintRatio("AVI of any layout Build, 2 hostile segments of 17 KB / plain reads of the files whole",
               report.CostRatio("anyavibuild/hostile"), Goal::AtMost, 50.0);
    // Where the plain read moves 32 MB, Build walks 4 million chunk headers
    // and notes each.
    PrintRatio("AVI of any layout Build, 32 MB of 4 million ix00 chunks / a plain read of the file whole",
               report.CostRatio("anyavibuild/ix00"), Goal::AtMost, 50.0);
    // Memory beside time. Two small files: the header and index Build
    // makes are about their bytes. The flood: two records of 8 bytes for
    // each 8-byte chunk (where it lies in the file, where its fourcc is
    // served as JUNK), no more.
    PrintRatio("AVI of any layout Build, 2 hostile segments of 17 KB: peak heap / bytes of the files",
               PeakHeapPerFileByte(hostile), Goal::AtMost, 3.0);
    PrintRatio("AVI of any layout Build, 32 MB of 4 million ix00 chunks: peak heap / bytes of the file",
               PeakHeapPerFileByte(flood), Goal::AtMost, 3.0);
    return 0;
}

}  // namespace
}  // namespace qm::bench

int main(int argc, char** argv) { return qm::bench::Main(argc, argv); }
