// Sequential reads of the whole virtual file through the concatenation and
// the AVI joiner, 12 segments, against positioned reads of the same bytes
// from the same files, at 64 KiB, 256 KiB and 1 MiB per read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "joiners/AviSegmentJoiner.h"
#include "joiners/FixedDvAviLayout.h"
#include "joiners/MpegSegmentJoiner.h"
#include "bench/BenchFiles.h"
#include "bench/PlainFile.h"
#include "bench/RatioReport.h"

namespace qm::bench {
namespace {

constexpr int kSegments = 12;
constexpr int64_t kStreamSegmentSize = 8 << 20;
constexpr uint32_t kDvFramesPerSegment = 56;  // about 8 MiB each
// Buffers, benchmark names and result rows are all made from this list, so a size added here is
// measured and printed without other changes.
const uint32_t kReadSizes[] = {64 << 10, 256 << 10, 1 << 20};

// A run of bytes of one file, read in order.
struct Span {
    // Index into the vector of open files handed to ReadPlain, so that vector has to keep the
    // order of the segments.
    size_t file;
    int64_t offset;
    int64_t length;
};

// One pass over the whole virtual file.
bool ReadThroughJoiner(SegmentJoiner& joiner, std::vector<uint8_t>& buffer) {
    const auto readSize = static_cast<uint32_t>(buffer.size());
    const int64_t total = joiner.TotalLength();
    // Each pass starts from the beginning, because the joiner is reused and the pass before left
    // its position at the end.
    if (joiner.Seek(0) != S_OK) return false;
    for (int64_t done = 0; done < total;) {
        uint32_t got = 0;
        // A read may return fewer bytes than asked and the loop carries on from there. Zero bytes
        // before the total is reached counts as a failure; without that check the loop would never
        // end.
        if (joiner.Read(buffer.data(), readSize, &got) != S_OK || got == 0) return false;
        benchmark::DoNotOptimize(buffer.data());
        done += got;
    }
    return true;
}

// One pass over the same bytes with positioned reads of the same size.
bool ReadPlain(std::vector<PlainFile>& files, const std::vector<Span>& spans, std::vector<uint8_t>& buffer) {
    const auto readSize = static_cast<int64_t>(buffer.size());
    for (const Span& s : spans) {
        for (int64_t at = 0; at < s.length;) {
            // The last read of a span is cut to what is left: a span of 150 KiB at 64 KiB per read
            // takes reads of 64, 64 and 22 KiB. A read never crosses into the next span.
            const auto want = static_cast<uint32_t>(std::min<int64_t>(readSize, s.length - at));
            if (files[s.file].ReadAt(s.offset + at, buffer.data(), want) != want) return false;
            benchmark::DoNotOptimize(buffer.data());
            at += want;
        }
    }
    return true;
}

std::vector<PlainFile> OpenAll(const std::vector<std::string>& paths) {
    std::vector<PlainFile> files;
    for (const std::string& p : paths) files.emplace_back(p);
    return files;
}

// What the AVI joiner's virtual file holds, as spans of the segment files:
// the first header, every standard index chunk, then every data window.
std::vector<Span> AviSpans(const std::vector<PlainFile>& files, const test::DvSegmentLayout& layout) {
    // Only file 0 gives its header, since the virtual file has a single one.
    std::vector<Span> spans{{0, 0, avi::kHeaderBytes}};
    for (size_t f = 0; f < files.size(); ++f)
        for (uint32_t m = 0; m < layout.ChunkCount(); ++m)
            spans.push_back({f, layout.ChunkOffset(m), avi::kChunkBytes});
    // A window runs from its fixed start to the end of the file, so its length follows from the
    // size of the opened file.
    for (size_t f = 0; f < files.size(); ++f)
        spans.push_back({f, avi::kWindowStart, files[f].Size() - avi::kWindowStart});
    return spans;
}

// The same name registers a pair and later looks up its result, so both go through here. 65536
// becomes 64 after the shift, giving "mpeg/64KiB".
std::string Name(const char* kind, uint32_t readSize) {
    return std::string(kind) + "/" + std::to_string(readSize >> 10) + "KiB";
}

int Main(int argc, char** argv) {
    BenchFiles files;
    std::vector<std::string> streamPaths, dvPaths;
    test::DvSegmentRecipe dv;
    dv.frames = kDvFramesPerSegment;
    if (!files.WriteStreamSegments("stream", kSegments, kStreamSegmentSize, &streamPaths) ||
        !files.WriteDvSegments("dv", std::vector<test::DvSegmentRecipe>(kSegments, dv), &dvPaths)) {
        std::fprintf(stderr, "cannot write the segment files\n");
        return 1;
    }
    MpegSegmentJoiner mpeg;
    AviSegmentJoiner avi;
    // The segment counts are checked as well as the results: a joiner holding fewer segments would
    // read fewer bytes than the plain side, and the ratio would compare unequal work.
    if (mpeg.Build(streamPaths) != S_OK || mpeg.SegmentCount() != kSegments || avi.Build(dvPaths) != S_OK ||
        avi.SegmentCount() != kSegments) {
        std::fprintf(stderr, "the joiners did not take every segment\n");
        return 1;
    }
    std::vector<PlainFile> streamFiles = OpenAll(streamPaths), dvFiles = OpenAll(dvPaths);
    std::vector<Span> streamSpans;
    for (size_t f = 0; f < streamFiles.size(); ++f) streamSpans.push_back({f, 0, streamFiles[f].Size()});
    // One layout serves all the DV files because they were written from the same recipe.
    const std::vector<Span> dvSpans = AviSpans(dvFiles, test::DvSegmentLayout(dv));

    std::vector<std::vector<uint8_t>> buffers;
    // All buffers are made before the first pair is registered. The passes keep references to the
    // elements, and growing the vector later could move them.
    for (uint32_t size : kReadSizes) buffers.emplace_back(size);
    for (size_t k = 0; k < buffers.size(); ++k) {
        std::vector<uint8_t>& buffer = buffers[k];
        // The passes capture by reference, so the joiners, files, spans and buffers must live
        // until RunBenchmarks returns. Subject and baseline share one buffer, so both write to the
        // same memory.
        RegisterPair(
            Name("mpeg", kReadSizes[k]), [&] { return ReadThroughJoiner(mpeg, buffer); },
            [&] { return ReadPlain(streamFiles, streamSpans, buffer); });
        RegisterPair(
            Name("avi", kReadSizes[k]), [&] { return ReadThroughJoiner(avi, buffer); },
            [&] { return ReadPlain(dvFiles, dvSpans, buffer); });
    }
    RatioReport report;
    if (!RunBenchmarks(argc, argv, &report)) return 2;
    for (const char* kind : {"mpeg", "avi"}) {
        for (uint32_t size : kReadSizes) {
            // Making one side a std::string compares the text; two bare char pointers would
            // compare addresses.
            const std::string label = std::string(kind == std::string("mpeg") ? "MPEG" : "AVI") +
                                      " joiner sequential " + std::to_string(size >> 10) +
                                      " KiB reads, 12 segments / plain reads";
            // The ratio is plain time over joiner time: 9.6 ms against 10 ms gives 0.960 and meets
            // the target. A missed target does not change the exit code.
            PrintRatio(label, report.SpeedRatio(Name(kind, size)), Goal::AtLeast, 0.95,
                       report.SpeedSpread(Name(kind, size)));
        }
    }
    return 0;
}

}  // namespace
}  // namespace qm::bench

int main(int argc, char** argv) { return qm::bench::Main(argc, argv); }
