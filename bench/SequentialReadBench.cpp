// Sequential reads of the whole virtual file through the concatenation and
// the AVI joiner, 12 segments, against positioned reads of the same bytes
// from the same files, at 64 KiB, 256 KiB and 1 MiB per read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchFiles.h"
#include "bench/PlainFile.h"
#include "bench/RatioReport.h"
#include "joiners/AviLayout.h"
#include "joiners/AviSegmentJoiner.h"
#include "joiners/MpegSegmentJoiner.h"

namespace qm::bench {
namespace {

constexpr int kSegments = 12;
constexpr int64_t kStreamSegmentSize = 8 << 20;
constexpr uint32_t kDvFramesPerSegment = 56;  // about 8 MiB each
const uint32_t kReadSizes[] = {64 << 10, 256 << 10, 1 << 20};

// A run of bytes of one file, read in order.
struct Span {
    size_t file;
    int64_t offset;
    int64_t length;
};

void ReadThroughJoiner(benchmark::State& state, SegmentJoiner& joiner, uint32_t readSize) {
    std::vector<uint8_t> buffer(readSize);
    const int64_t total = joiner.TotalLength();
    for (auto _ : state) {
        joiner.Seek(0);
        for (int64_t done = 0; done < total;) {
            uint32_t got = 0;
            if (joiner.Read(buffer.data(), readSize, &got) != S_OK || got == 0) {
                state.SkipWithError("the joiner read failed");
                return;
            }
            benchmark::DoNotOptimize(buffer.data());
            done += got;
        }
    }
    state.SetBytesProcessed(state.iterations() * total);
}

void ReadPlain(benchmark::State& state, std::vector<PlainFile>& files, const std::vector<Span>& spans,
               uint32_t readSize) {
    std::vector<uint8_t> buffer(readSize);
    int64_t total = 0;
    for (const Span& s : spans) total += s.length;
    for (auto _ : state) {
        for (const Span& s : spans) {
            for (int64_t at = 0; at < s.length;) {
                const auto want = static_cast<uint32_t>(std::min<int64_t>(readSize, s.length - at));
                if (files[s.file].ReadAt(s.offset + at, buffer.data(), want) != want) {
                    state.SkipWithError("a plain read failed");
                    return;
                }
                benchmark::DoNotOptimize(buffer.data());
                at += want;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * total);
}

std::vector<PlainFile> OpenAll(const std::vector<std::string>& paths) {
    std::vector<PlainFile> files;
    for (const std::string& p : paths) files.emplace_back(p);
    return files;
}

// What the AVI joiner's virtual file holds, as spans of the segment files:
// the first header, every standard index chunk, then every data window.
std::vector<Span> AviSpans(const std::vector<PlainFile>& files, const test::DvSegmentLayout& layout) {
    std::vector<Span> spans{{0, 0, avi::kHeaderBytes}};
    for (size_t f = 0; f < files.size(); ++f)
        for (uint32_t m = 0; m < layout.ChunkCount(); ++m)
            spans.push_back({f, layout.ChunkOffset(m), avi::kChunkBytes});
    for (size_t f = 0; f < files.size(); ++f)
        spans.push_back({f, avi::kWindowStart, files[f].Size() - avi::kWindowStart});
    return spans;
}

std::string Name(const char* kind, const char* side, uint32_t readSize) {
    return std::string(kind) + "/" + side + "/" + std::to_string(readSize >> 10) + "KiB";
}

int Main(int argc, char** argv) {
    BenchFiles files;
    std::vector<std::string> streamPaths, dvPaths;
    test::DvSegmentSpec dv;
    dv.frames = kDvFramesPerSegment;
    if (!files.WriteStreamSegments("stream", kSegments, kStreamSegmentSize, &streamPaths) ||
        !files.WriteDvSegments("dv", std::vector<test::DvSegmentSpec>(kSegments, dv), &dvPaths)) {
        std::fprintf(stderr, "cannot write the segment files\n");
        return 1;
    }
    MpegSegmentJoiner mpeg;
    AviSegmentJoiner avi;
    if (mpeg.Build(streamPaths) != S_OK || mpeg.SegmentCount() != kSegments || avi.Build(dvPaths) != S_OK ||
        avi.SegmentCount() != kSegments) {
        std::fprintf(stderr, "the joiners did not take every segment\n");
        return 1;
    }
    std::vector<PlainFile> streamFiles = OpenAll(streamPaths), dvFiles = OpenAll(dvPaths);
    std::vector<Span> streamSpans;
    for (size_t f = 0; f < streamFiles.size(); ++f) streamSpans.push_back({f, 0, streamFiles[f].Size()});
    const std::vector<Span> dvSpans = AviSpans(dvFiles, test::DvSegmentLayout(dv));

    for (uint32_t size : kReadSizes) {
        benchmark::RegisterBenchmark(Name("mpeg", "joiner", size).c_str(),
                                     [&mpeg, size](benchmark::State& s) { ReadThroughJoiner(s, mpeg, size); });
        benchmark::RegisterBenchmark(Name("mpeg", "plain", size).c_str(), [&, size](benchmark::State& s) {
            ReadPlain(s, streamFiles, streamSpans, size);
        });
        benchmark::RegisterBenchmark(Name("avi", "joiner", size).c_str(),
                                     [&avi, size](benchmark::State& s) { ReadThroughJoiner(s, avi, size); });
        benchmark::RegisterBenchmark(Name("avi", "plain", size).c_str(),
                                     [&, size](benchmark::State& s) { ReadPlain(s, dvFiles, dvSpans, size); });
    }
    RatioReport report;
    if (!RunBenchmarks(argc, argv, &report)) return 2;
    for (const char* kind : {"mpeg", "avi"}) {
        for (uint32_t size : kReadSizes) {
            const std::string label = std::string(kind == std::string("mpeg") ? "MPEG" : "AVI") +
                                      " joiner sequential " + std::to_string(size >> 10) +
                                      " KiB reads, 12 segments / plain reads";
            PrintRatio(label, SpeedRatio(report, Name(kind, "joiner", size), Name(kind, "plain", size)),
                       Goal::AtLeast, 0.95);
        }
    }
    return 0;
}

}  // namespace
}  // namespace qm::bench

int main(int argc, char** argv) { return qm::bench::Main(argc, argv); }
