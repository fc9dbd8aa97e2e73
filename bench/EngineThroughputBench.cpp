// Throughput of queued reads through the async I/O engine over the joined
// stream of real segment files, against plain positioned reads of the same
// files. Each iteration makes one pass of each kind, in turning order, so
// that all see the same machine; the ratio engine / plain is printed for
// every read size. Synchronous reads through the engine are measured too:
// they tell the cost of the joined stream apart from that of the worker.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/ReadOnlyFile.h"
#include "core/AsyncIoEngine.h"
#include "core/SegmentSourceCore.h"

namespace {

using qm::AsyncIoEngine;
using qm::ReadOnlyFile;
using Clock = std::chrono::steady_clock;

constexpr int kSegments = 4;
constexpr int64_t kSegmentSize = 32 << 20;
// Requests a parser keeps queued at once; the plain reads rotate through as
// many buffers, so both write the same amount of memory.
constexpr int kQueueDepth = 4;
// 4 KiB shows what each request costs (locks, hand-offs); the larger sizes are
// what parsers ask for.
const int64_t kReadSizes[] = {4 << 10, 64 << 10, 128 << 10, 256 << 10, 512 << 10, 1 << 20};

// Segment files in a scratch folder, removed at the end of the run.
class Recording {
public:
    Recording() {
        char pattern[] = "/tmp/qm-bench-engine-XXXXXX";
        if (!mkdtemp(pattern)) return;
        folder = pattern;
        std::vector<uint8_t> bytes(static_cast<size_t>(kSegmentSize));
        for (int s = 0; s < kSegments; ++s) {
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 31 + s * 7) >> 3);
            if (s == 0) {
                const uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA, 0x44};  // an MPEG-2 program stream
                std::copy(pack, pack + sizeof pack, bytes.begin());
            }
            std::string path = folder + "/take" + std::to_string(s) + ".mpg";
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (!f) return;
            bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            std::fclose(f);
            if (!written) return;
            paths.push_back(path);
        }
    }
    ~Recording() {
        for (const std::string& p : paths) unlink(p.c_str());
        if (!folder.empty()) rmdir(folder.c_str());
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    bool Ready() const { return static_cast<int>(paths.size()) == kSegments; }
    static constexpr int64_t Total() { return kSegments * kSegmentSize; }

    std::string folder;
    qm::SegmentList paths;
};

Recording* recording = nullptr;

using Buffers = std::vector<std::vector<BYTE>>;

// Every file front to back in reads of chunk bytes, each positioned first.
bool PlainPass(std::vector<ReadOnlyFile>& files, Buffers& buffers, int64_t chunk) {
    size_t turn = 0;
    for (ReadOnlyFile& f : files) {
        for (int64_t offset = 0; offset < kSegmentSize; offset += chunk) {
            uint32_t want = static_cast<uint32_t>(std::min(chunk, kSegmentSize - offset));
            std::vector<BYTE>& buffer = buffers[turn++ % buffers.size()];
            if (!f.SeekTo(offset) || f.Read(buffer.data(), want).Value() != want) return false;
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    return true;
}

// The virtual file front to back, kQueueDepth reads queued at all times.
bool EnginePass(AsyncIoEngine& engine, Buffers& buffers, int64_t chunk) {
    const int64_t total = Recording::Total();
    int64_t next = 0;
    int inFlight = 0;
    auto queue = [&](DWORD_PTR slot) {
        if (next >= total) return true;
        HRESULT hr = engine.Request(next, static_cast<LONG>(chunk), FALSE, buffers[slot].data(), nullptr, slot);
        next += chunk;
        ++inFlight;
        return hr == S_OK;
    };
    bool sound = true;
    for (int slot = 0; slot < kQueueDepth && sound; ++slot) sound = queue(slot);
    while (inFlight > 0 && sound) {
        IMediaSample* context = nullptr;
        DWORD_PTR slot = 0;
        LONG actual = 0;
        sound = engine.WaitForNext(qm::kWaitForever, &context, &slot, &actual) == S_OK && actual > 0;
        --inFlight;
        benchmark::DoNotOptimize(buffers[slot].data());
        if (sound) sound = queue(slot);
    }
    if (!sound) {
        // Hand back whatever is still queued before the buffers go.
        engine.BeginFlush();
        while (inFlight-- > 0) {
            IMediaSample* context = nullptr;
            DWORD_PTR slot = 0;
            LONG actual = 0;
            engine.WaitForNext(0, &context, &slot, &actual);
        }
        engine.EndFlush();
    }
    return sound;
}

// The virtual file front to back in synchronous reads on this thread.
bool SynchronousPass(AsyncIoEngine& engine, Buffers& buffers, int64_t chunk) {
    size_t turn = 0;
    for (int64_t offset = 0; offset < Recording::Total(); offset += chunk) {
        std::vector<BYTE>& buffer = buffers[turn++ % buffers.size()];
        if (engine.SyncRead(offset, static_cast<LONG>(chunk), buffer.data()) != S_OK) return false;
        benchmark::DoNotOptimize(buffer.data());
    }
    return true;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void EngineVersusPlainReads(benchmark::State& state) {
    const int64_t chunk = state.range(0);
    std::vector<ReadOnlyFile> files;
    for (const std::string& p : recording->paths) files.push_back(ReadOnlyFile::Open(p));
    qm::SegmentSourceCore source;
    if (source.LoadSegmentList(recording->paths) != S_OK) {
        state.SkipWithError("the segments did not load");
        return;
    }
    AsyncIoEngine engine(source.Stream());
    Buffers buffers(kQueueDepth, std::vector<BYTE>(static_cast<size_t>(chunk)));

    enum { kPlain, kQueued, kSynchronous, kPasses };
    double seconds[kPasses] = {};
    int turn = 0;
    for (auto _ : state) {
        double iteration = 0;
        for (int i = 0; i < kPasses; ++i) {
            int pass = (turn + i) % kPasses;
            Clock::time_point start = Clock::now();
            bool sound = pass == kPlain    ? PlainPass(files, buffers, chunk)
                         : pass == kQueued ? EnginePass(engine, buffers, chunk)
                                           : SynchronousPass(engine, buffers, chunk);
            double took = Seconds(Clock::now() - start);
            if (!sound) {
                state.SkipWithError("a read failed");
                return;
            }
            seconds[pass] += took;
            iteration += took;
        }
        state.SetIterationTime(iteration);
        turn = (turn + 1) % kPasses;
    }
    double mebibytes = static_cast<double>(Recording::Total()) * static_cast<double>(state.iterations()) / (1 << 20);
    state.counters["plain_MiBps"] = mebibytes / seconds[kPlain];
    state.counters["queued_MiBps"] = mebibytes / seconds[kQueued];
    state.counters["sync_MiBps"] = mebibytes / seconds[kSynchronous];
    state.counters["ratio"] = seconds[kPlain] / seconds[kQueued];
    state.counters["sync_ratio"] = seconds[kPlain] / seconds[kSynchronous];
}

// Keeps the console output and notes each repetition's ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            auto queued = run.counters.find("ratio");
            auto sync = run.counters.find("sync_ratio");
            if (queued == run.counters.end() || sync == run.counters.end()) continue;
            queuedRatios[run.run_name.args].push_back(queued->second.value);
            syncRatios[run.run_name.args].push_back(sync->second.value);
        }
    }

    void PrintRatios() const {
        std::printf("\nthroughput / plain positioned reads, median of repetitions:\n");
        std::printf("  read size   queued (%d at once)   synchronous\n", kQueueDepth);
        for (int64_t size : kReadSizes) {
            std::string arg = std::to_string(size);
            double queued = Median(queuedRatios, arg);
            double sync = Median(syncRatios, arg);
            if (queued <= 0) continue;
            std::printf("  %5lld KiB   %6.3f               %6.3f%s\n", static_cast<long long>(size >> 10), queued, sync,
                        size == (256 << 10) ? "   (queued target >= 0.95)" : "");
        }
    }

private:
    using Ratios = std::map<std::string, std::vector<double>>;

    static double Median(const Ratios& ratios, const std::string& arg) {
        auto found = ratios.find(arg);
        if (found == ratios.end() || found->second.empty()) return 0;
        std::vector<double> v = found->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    Ratios queuedRatios;
    Ratios syncRatios;
};

}  // namespace

int main(int argc, char** argv) {
    Recording files;
    if (!files.Ready()) {
        std::fprintf(stderr, "qm_bench_engine: cannot write the segment files\n");
        return 1;
    }
    recording = &files;
    for (int64_t size : kReadSizes)
        benchmark::RegisterBenchmark("EngineVersusPlainReads", EngineVersusPlainReads)
            ->Arg(size)
            ->UseManualTime()
            ->Repetitions(5);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
