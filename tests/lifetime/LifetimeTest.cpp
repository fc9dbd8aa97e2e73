// The filter module under load and through many lifetimes, under the
// platform's own filter graph manager: many graphs reading at once, a parser
// that flushes while reads are in flight, filters released with reads still
// queued, a thousand loads and releases, a thousand segments and a recording
// past 4 GiB read to the end. Afterwards the module must be unloadable and
// the process must hold the handles and committed memory it held before.
//
//   qm_lifetime_tests PATH-OF-quillmark.ax [gtest options]
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/KernelHandle.h"
#include "framework/ComApartment.h"
#include "framework/ComObjectBase.h"
#include "framework/ComPointer.h"
#include "tests/fixtures/ExpectedAviFile.h"
#include "tests/lifetime/LoadedModule.h"
#include "tests/lifetime/ProcessCounts.h"
#include "tests/lifetime/PullingGraph.h"
#include "tests/lifetime/TestRecordings.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm::test {
namespace {

LoadedModule* module = nullptr;
// Handles the runtime's filter graph manager keeps for itself after each
// graph it made is gone (Wine's keeps an event): not the filter's doing.
long runtimeHandlesPerGraph = 0;

// What a leak may not exceed between two snapshots of the same steady state.
constexpr long kHandleMargin = 2;
constexpr int64_t kCommittedMargin = 2 << 20;

constexpr LONGLONG kUnitsPerByte = 10000000;

ByteCheck AgainstBytes(const std::vector<uint8_t>& expected) {
    return [&expected](int64_t at, const BYTE* bytes, long count) {
        int64_t wrong = 0;
        for (long i = 0; i < count; ++i) {
            const int64_t v = at + i;
            if (v >= static_cast<int64_t>(expected.size()) || expected[static_cast<size_t>(v)] != bytes[i]) ++wrong;
        }
        return wrong;
    };
}

// One reading of a recording from creation of the filter to its release.
PullResult ReadThroughGraph(const Recording& recording, LONG frameBytes, int depth, const ByteCheck& check) {
    PullResult r;
    ComApartment apartment;
    ComPointer<IBaseFilter> filter;
    HRESULT hr = module->CreateFilter(filter);
    if (SUCCEEDED(hr)) hr = LoadFile(filter.Get(), recording.listPath);
    if (FAILED(hr)) {
        r.failure = hr;
        r.failedStep = "create and load the filter";
        return r;
    }
    PullingGraph graph;
    if (FAILED(hr = graph.Build(filter.Get()))) {
        r.failure = hr;
        r.failedStep = graph.FailedStep();
        return r;
    }
    r = PullToEnd(graph.Reader(), frameBytes, depth, check);
    graph.Close();
    return r;
}

// Snapshots taken with the graphs made so far.
struct Snapshot {
    ProcessCounts counts;
    long graphs = 0;
    static Snapshot Now() { return {ProcessCounts::Now(), PullingGraph::GraphsMade()}; }
};

void ReportLeaks(const char* what, const Snapshot& start, const Snapshot& end, HRESULT unload) {
    const ProcessCounts& before = start.counts;
    ProcessCounts after = end.counts;
    const long runtimeKept = (end.graphs - start.graphs) * runtimeHandlesPerGraph;
    after.handles -= runtimeKept;
    const bool leaked = after.handles - before.handles > kHandleMargin ||
                        after.committedBytes - before.committedBytes > kCommittedMargin || unload != S_OK;
    std::printf("[ robust   ] leaks %s %s unload=%s leaked=%d (graphs=%ld, the runtime kept %ld handles of its own)\n",
                what, after.Since(before).c_str(), unload == S_OK ? "S_OK" : "refused", leaked ? 1 : 0,
                end.graphs - start.graphs, runtimeKept);
    std::fflush(stdout);
    EXPECT_HR(S_OK, unload) << what << ": the module still has live objects or locks";
    EXPECT_LE(after.handles - before.handles, kHandleMargin) << what << ": handles " << after.Since(before);
    EXPECT_LE(after.committedBytes - before.committedBytes, kCommittedMargin) << what << ": " << after.Since(before);
}

// A test that hangs fails the run instead of stopping it: after its time
// the process says which test it was and ends.
class Watchdog : public ::testing::EmptyTestEventListener {
public:
    explicit Watchdog(DWORD limit) : limitMs(limit) {
        std::thread([this] {
            for (;;) {
                Sleep(1000);
                const DWORD started = startedAt.load();
                if (started != 0 && GetTickCount() - started > this->limitMs) {
                    std::printf("[ robust   ] hung in %s for more than %lu s\n", current, this->limitMs / 1000);
                    std::fflush(stdout);
                    ExitProcess(3);
                }
            }
        }).detach();
    }
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::snprintf(current, sizeof current, "%s.%s", info.test_suite_name(), info.name());
        startedAt = GetTickCount() | 1;
    }
    void OnTestEnd(const ::testing::TestInfo&) override { startedAt = 0; }

private:
    const DWORD limitMs;
    std::atomic<DWORD> startedAt{0};
    char current[160] = {};
};

}  // namespace

void WatchEveryTest() { ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(180000)); }

bool WarmUp() {
    TempFolder folder;
    Recording ts, dv;
    if (!WriteTsRecording(folder.Path(), "warm-ts", 2, 100, 1, &ts) ||
        !WriteDvAviRecording(folder.Path(), "warm-dv", 2, 2, 1, false, &dv))
        return false;
    for (const Recording* r : {&ts, &dv}) {
        const PullResult pulled = ReadThroughGraph(*r, 65536, 2, AgainstBytes(r->expected));
        if (pulled.failure != S_OK || pulled.Lost() != 0) return false;
    }
    // Bare graphs, made and released: what is left is the runtime's.
    ComApartment apartment;
    const ProcessCounts before = ProcessCounts::Now();
    constexpr int kGraphs = 20;
    for (int i = 0; i < kGraphs; ++i) {
        ComPointer<IGraphBuilder> graph;
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    graph.ReceiveVoid())))
            return false;
    }
    runtimeHandlesPerGraph = std::max(0L, (ProcessCounts::Now().handles - before.handles + kGraphs / 2) / kGraphs);
    std::printf("the runtime's filter graph keeps %ld handle(s) per graph made\n", runtimeHandlesPerGraph);
    return true;
}

namespace {

class Lifetime : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(0, objectCount) << "the test's own objects are still alive"; }
    TempFolder folder;
};

TEST_F(Lifetime, SixteenGraphsReadTheirOwnRecordingsAtOnce) {
    constexpr int kGraphs = 16;
    std::vector<Recording> recordings(kGraphs);
    for (int i = 0; i < kGraphs; ++i) {
        const std::string base = "rec" + std::to_string(i);
        ASSERT_TRUE(i % 2 == 0 ? WriteTsRecording(folder.Path(), base, 3, 3000, 1 + i, &recordings[i])
                               : WriteDvAviRecording(folder.Path(), base, 3, 6, 1 + i, false, &recordings[i]));
    }
    // The first round settles what the runtime keeps once it has run graphs;
    // the second must leave nothing behind.
    Snapshot settled;
    for (int round = 0; round < 2; ++round) {
        std::vector<PullResult> results(kGraphs);
        KernelHandle start(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        std::vector<std::thread> threads;
        for (int i = 0; i < kGraphs; ++i) {
            threads.emplace_back([&, i] {
                WaitForSingleObject(start.Get(), INFINITE);
                const LONG frame = i % 2 == 0 ? 188 * 100 : 144384;
                results[i] = ReadThroughGraph(recordings[i], frame, 4, AgainstBytes(recordings[i].expected));
            });
        }
        SetEvent(start.Get());
        for (auto& t : threads) t.join();
        start.Reset();
        long frames = 0, lost = 0;
        int64_t wrong = 0;
        for (int i = 0; i < kGraphs; ++i) {
            EXPECT_HR(S_OK, results[i].failure) << "graph " << i << ": " << results[i].failedStep;
            EXPECT_EQ(static_cast<int64_t>(recordings[i].expected.size()), results[i].bytes) << "graph " << i;
            EXPECT_EQ(0, results[i].Lost()) << "graph " << i;
            EXPECT_GT(results[i].frames, 10) << "graph " << i;
            frames += results[i].frames;
            lost += results[i].Lost();
            wrong += results[i].wrongBytes;
        }
        EXPECT_EQ(0, wrong);
        if (round == 0) {
            settled = Snapshot::Now();
            continue;
        }
        std::printf("[ robust   ] graphs concurrent=%d frames=%ld lost=%ld wrong=%lld\n", kGraphs, frames, lost,
                    static_cast<long long>(wrong));
        ReportLeaks("sixteen-graphs", settled, Snapshot::Now(), module->CanUnloadNow());
    }
}

// A parser that flushes over and over while its reads are queued and being
// performed: every request it queued comes back exactly once, and those that
// were read hold the right bytes.
TEST_F(Lifetime, AParserFlushingInALoopLosesNoRequest) {
    Recording recording;
    ASSERT_TRUE(WriteDvAviRecording(folder.Path(), "flush", 3, 20, 5, false, &recording));
    const ByteCheck check = AgainstBytes(recording.expected);
    const Snapshot before = Snapshot::Now();
    constexpr int kFlushes = 300;
    constexpr int kDepth = 8;
    constexpr LONG kFrame = 144384;
    long accepted = 0, returned = 0, read = 0, flushed = 0, duplicates = 0;
    int64_t wrong = 0;
    {
        ComApartment apartment;
        ComPointer<IBaseFilter> filter;
        ASSERT_HR(S_OK, module->CreateFilter(filter));
        ASSERT_HR(S_OK, LoadFile(filter.Get(), recording.listPath));
        PullingGraph graph;
        ASSERT_HR(S_OK, graph.Build(filter.Get())) << graph.FailedStep();
        IAsyncReader* reader = graph.Reader();
        LONGLONG total = 0, available = 0;
        ASSERT_HR(S_OK, reader->Length(&total, &available));
        ALLOCATOR_PROPERTIES wanted{kDepth, kFrame, 1, 0};
        ComPointer<IMemAllocator> allocator;
        ASSERT_HR(S_OK, reader->RequestAllocator(nullptr, &wanted, allocator.Receive()));
        ASSERT_HR(S_OK, allocator->Commit());

        std::atomic<bool> flushing{true};
        std::thread flusher([&] {
            for (int i = 0; i < kFlushes; ++i) {
                reader->BeginFlush();
                if (i % 3 == 0) Sleep(0);
                reader->EndFlush();
                Sleep(i % 5 == 0 ? 1 : 0);
            }
            flushing = false;
        });
        const long frames = static_cast<long>((total + kFrame - 1) / kFrame);
        std::set<DWORD_PTR> outstanding;
        DWORD_PTR nextUser = 0;
        while (flushing || !outstanding.empty()) {
            while (flushing && static_cast<int>(outstanding.size()) < kDepth) {
                ComPointer<IMediaSample> sample;
                if (FAILED(allocator->GetBuffer(sample.Receive(), nullptr, nullptr, AM_GBF_NOWAIT)) || !sample) break;
                const LONGLONG frame = static_cast<LONGLONG>(nextUser % frames);
                REFERENCE_TIME start = frame * kFrame * kUnitsPerByte;
                REFERENCE_TIME stop = std::min<LONGLONG>(total, (frame + 1) * kFrame) * kUnitsPerByte;
                sample->SetTime(&start, &stop);
                if (FAILED(reader->Request(sample.Get(), nextUser))) break;  // refused while flushing: nothing queued
                sample.Detach();  // the reference travels with the request and comes back from WaitForNext
                outstanding.insert(nextUser++);
                ++accepted;
            }
            ComPointer<IMediaSample> sample;
            DWORD_PTR user = 0;
            const HRESULT hr = reader->WaitForNext(flushing ? 5 : 10000, sample.Receive(), &user);
            if (!sample) {
                if (!flushing && hr == VFW_E_TIMEOUT) break;  // what is still out is lost
                continue;
            }
            ++returned;
            if (outstanding.erase(user) == 0) ++duplicates;
            if (hr == S_OK) {
                const LONGLONG at = static_cast<LONGLONG>(user % frames) * kFrame;
                const long want = static_cast<long>(std::min<LONGLONG>(kFrame, total - at));
                BYTE* bytes = nullptr;
                sample->GetPointer(&bytes);
                if (sample->GetActualDataLength() != want)
                    wrong += want;
                else
                    wrong += check(at, bytes, want);
                ++read;
            } else {
                ++flushed;
            }
        }
        flusher.join();
        EXPECT_HR(S_OK, allocator->Decommit());
        allocator.Reset();
        graph.Close();
    }
    const long lost = accepted - returned + duplicates;
    std::printf("[ robust   ] flush loops=%d requests=%ld read=%ld flushed=%ld lost=%ld wrong=%lld\n", kFlushes,
                accepted, read, flushed, lost, static_cast<long long>(wrong));
    EXPECT_GT(read, 0);
    EXPECT_EQ(0, duplicates) << "a request came back twice";
    EXPECT_EQ(accepted, returned) << "requests that never came back";
    EXPECT_EQ(0, wrong);
    ReportLeaks("flush-loop", before, Snapshot::Now(), module->CanUnloadNow());
}

// The last reference to a filter goes while requests are queued and one is
// being read: the filter waits for that read, drops the rest and goes; the
// samples, which the parser still holds, go back to their allocator after.
TEST_F(Lifetime, AFilterReleasedWithReadsQueuedGoesCleanly) {
    Recording recording;
    ASSERT_TRUE(WriteDvAviRecording(folder.Path(), "pending", 3, 30, 7, false, &recording));
    constexpr int kRounds = 30;
    constexpr int kDepth = 4;
    constexpr LONG kFrame = 4 << 20;
    Snapshot settled;
    for (int round = 0; round < kRounds; ++round) {
        ComApartment apartment;
        ComPointer<IMemAllocator> allocator;
        std::vector<ComPointer<IMediaSample>> samples;
        {
            ComPointer<IBaseFilter> filter;
            ASSERT_HR(S_OK, module->CreateFilter(filter));
            ASSERT_HR(S_OK, LoadFile(filter.Get(), recording.listPath));
            PullingGraph graph;
            ASSERT_HR(S_OK, graph.Build(filter.Get())) << graph.FailedStep();
            ALLOCATOR_PROPERTIES wanted{kDepth, kFrame, 1, 0};
            ASSERT_HR(S_OK, graph.Reader()->RequestAllocator(nullptr, &wanted, allocator.Receive()));
            ASSERT_HR(S_OK, allocator->Commit());
            for (int i = 0; i < kDepth; ++i) {
                ComPointer<IMediaSample> sample;
                ASSERT_HR(S_OK, allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0));
                REFERENCE_TIME start = LONGLONG{i} * kFrame * kUnitsPerByte;
                REFERENCE_TIME stop = LONGLONG{i + 1} * kFrame * kUnitsPerByte;
                sample->SetTime(&start, &stop);
                EXPECT_HR(S_OK, graph.Reader()->Request(sample.Get(), i));
                samples.push_back(std::move(sample));  // ours still: the parser keeps its samples
            }
            if (round % 2 == 1) Sleep(0);  // sometimes the first read is under way, sometimes not yet
            graph.Close();
        }  // the filter's last reference goes here
        samples.clear();
        EXPECT_HR(S_OK, allocator->Decommit());
        allocator.Reset();
        if (round == 0) settled = Snapshot::Now();
    }
    std::printf("[ robust   ] released-with-pending rounds=%d requests=%d\n", kRounds, kRounds * kDepth);
    ReportLeaks("released-with-pending", settled, Snapshot::Now(), module->CanUnloadNow());
}

TEST_F(Lifetime, AThousandLoadAndReleaseCycles) {
    Recording ts, dv;
    ASSERT_TRUE(WriteTsRecording(folder.Path(), "cycle-ts", 3, 50, 3, &ts));
    ASSERT_TRUE(WriteDvAviRecording(folder.Path(), "cycle-dv", 2, 2, 4, false, &dv));
    constexpr int kCycles = 1000;
    Snapshot settled;
    long failures = 0;
    ComApartment apartment;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const Recording& r = cycle % 2 == 0 ? ts : dv;
        if (cycle % 25 == 0) {
            // Now and then the whole way: graph, connection, every byte.
            PullResult pulled = ReadThroughGraph(r, 65536, 2, AgainstBytes(r.expected));
            if (pulled.failure != S_OK || pulled.Lost() != 0) ++failures;
        } else {
            ComPointer<IBaseFilter> filter;
            if (module->CreateFilter(filter) != S_OK || LoadFile(filter.Get(), r.listPath) != S_OK) ++failures;
        }
        if (cycle == 99) settled = Snapshot::Now();
    }
    EXPECT_EQ(0, failures);
    std::printf("[ robust   ] cycles load-release=%d failed=%ld\n", kCycles, failures);
    ReportLeaks("thousand-cycles", settled, Snapshot::Now(), module->CanUnloadNow());
}

TEST_F(Lifetime, AThousandSegmentsPlayToTheEnd) {
    Recording recording;
    ASSERT_TRUE(WriteTsRecording(folder.Path(), "many", 1000, 8, 9, &recording));
    const Snapshot before = Snapshot::Now();
    const PullResult r = ReadThroughGraph(recording, 188 * 100, 4, AgainstBytes(recording.expected));
    EXPECT_HR(S_OK, r.failure) << r.failedStep;
    EXPECT_EQ(static_cast<int64_t>(recording.expected.size()), r.bytes);
    EXPECT_EQ(0, r.Lost());
    EXPECT_EQ(0, r.wrongBytes);
    std::printf("[ robust   ] long-list segments=1000 frames=%ld lost=%ld wrong=%lld\n", r.frames, r.Lost(),
                static_cast<long long>(r.wrongBytes));
    // Every one of the thousand files is closed again.
    ReportLeaks("thousand-segments", before, Snapshot::Now(), module->CanUnloadNow());
}

TEST_F(Lifetime, ARecordingPastFourGigabytesPlaysToTheEnd) {
    Recording recording;
    ASSERT_TRUE(WriteDvAviRecording(folder.Path(), "big", 2, 15000, 11, true, &recording));
    const ExpectedAviFile expected = ExpectAviFile(recording.segmentPaths);
    ASSERT_GT(expected.totalLength, int64_t{1} << 32);
    const Snapshot before = Snapshot::Now();
    const PullResult r =
        ReadThroughGraph(recording, 4 << 20, 3, [&expected](int64_t at, const BYTE* bytes, long count) {
            const std::vector<uint8_t> want = expected.Bytes(at, count);
            int64_t wrong = static_cast<int64_t>(count) - static_cast<int64_t>(want.size());
            for (size_t i = 0; i < want.size(); ++i) wrong += want[i] != bytes[i];
            return wrong;
        });
    EXPECT_HR(S_OK, r.failure) << r.failedStep;
    EXPECT_EQ(expected.totalLength, r.bytes);
    EXPECT_EQ(0, r.Lost());
    EXPECT_EQ(0, r.wrongBytes);
    std::printf("[ robust   ] past-4GiB bytes=%lld frames=%ld lost=%ld wrong=%lld\n", static_cast<long long>(r.bytes),
                r.frames, r.Lost(), static_cast<long long>(r.wrongBytes));
    ReportLeaks("past-4GiB", before, Snapshot::Now(), module->CanUnloadNow());
}

}  // namespace
}  // namespace qm::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qm_lifetime_tests PATH-OF-quillmark.ax [gtest options]\n");
        return 2;
    }
    qm::test::LoadedModule loaded;
    if (!loaded.Load(argv[1])) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 2;
    }
    qm::test::module = &loaded;
    qm::test::WatchEveryTest();
    // What the runtime sets up once, the first time a graph runs, is not
    // the filter's to give back: every test's snapshots come after this.
    // It also initialises COM on this thread first: Wine hangs when many
    // threads make the process's first COM initialisation at once.
    if (!qm::test::WarmUp()) {
        std::fprintf(stderr, "a first graph over the filter does not run\n");
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    qm::test::module = nullptr;
    std::fflush(stdout);
    return result;
}
