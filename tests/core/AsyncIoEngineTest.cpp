/*
 * Runs an AsyncIoEngine over a scripted 1000-byte stream and checks what its queued reads,
 * synchronous reads, flushes and destruction report. A request goes in with a sample token and a
 * user number, and the completion that comes out is matched by those, by its byte count and by
 * comparing the buffer with the stream's known bytes. Tests of ordering hold one read inside the
 * stream, act around it, then release it; the call expected to block runs on a second thread so
 * that the test can see it has not returned. The stream's call counters show what really reached
 * it, and a fault scope makes allocations, thread starts or event creations fail on demand.
 */
#include "core/AsyncIoEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/HresultAssertions.h"
#include "tests/support/ResourceFaultScope.h"
#include "tests/support/ScriptedByteStream.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::ResourceFaultScope;
using test::ScriptedByteStream;

// Differs from E_FAIL, so the read table can tell the stream's own error handed through unchanged
// from the E_FAIL expected for short and refused reads.
constexpr HRESULT kReadFault = static_cast<HRESULT>(0x8007001Eu);
// The positions in the tests depend on this: 999 is the last byte, 1000 the first position past
// the end, and a read of 200 at 900 can yield only 100.
constexpr int64_t kStreamSize = 1000;

// Opaque sample pointers: the engine only stores and hands them back.
char sampleTokens[16];
// Each index from 0 to 15 gives a distinct address within the array. There is no object behind it,
// so calling through the pointer would be undefined behaviour; it may only be compared.
IMediaSample* Sample(int i) { return reinterpret_cast<IMediaSample*>(&sampleTokens[i]); }

// The initial hr and actual are values no test expects from a completed read, so a result that was
// not written shows up in the comparison.
struct Completion {
    HRESULT hr = E_UNEXPECTED;
    IMediaSample* context = nullptr;
    DWORD_PTR user = 0;
    LONG actual = -1;
};

// Waits without limit by default; a timeout of 0 makes it a poll. When a wait hands nothing back,
// user and actual can keep their initial 0 and -1, so tests of an empty queue look at hr and
// context.
Completion Collect(AsyncIoEngine& engine, DWORD timeout = kWaitForever) {
    Completion c;
    c.context = Sample(15);  // must be overwritten
    c.hr = engine.WaitForNext(timeout, &c.context, &c.user, &c.actual);
    return c;
}

// A blocked engine would hang the whole run; end it with a message instead.
template <typename T>
T Finish(std::future<T>& done, const char* what) {
    // Reporting a failure and returning would not help: the destructor of a future from std::async
    // waits for its task, so the test would still hang there. Aborting is the way out.
    if (done.wait_for(10s) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not finish\n", what);
        std::abort();
    }
    // get() leaves the future without a state, so each future can be passed here only once.
    return done.get();
}

// Also gives a thread just started the time to get as far as it can.
bool StillRunning(std::future<HRESULT>& done) { return done.wait_for(100ms) == std::future_status::timeout; }

// Compares buffer[i] with the stream's byte at position + i. With n of 0 it compares nothing and
// answers true, so callers check the byte count separately.
bool SameBytes(const ScriptedByteStream& stream, int64_t position, const BYTE* buffer, LONG n) {
    for (LONG i = 0; i < n; ++i)
        if (buffer[i] != stream.ByteAt(position + i)) return false;
    return true;
}

// Members are destroyed in reverse order, so the engine ends while the stream it reads and the
// fault scope still exist. Keep the engine declared after both.
struct EngineTest : ::testing::Test {
    ResourceFaultScope faults;
    ScriptedByteStream stream{kStreamSize};
    AsyncIoEngine engine{stream};
    alignas(16) BYTE buffers[8][1200] = {};
};

// The three outputs start with marker values to show which ones a timeout touches: the context is
// cleared to null, while 77 and 55 stay as they were.
TEST_F(EngineTest, WaitForNextWithNothingCompletedTimesOutAtOnce) {
    IMediaSample* context = Sample(3);
    DWORD_PTR user = 77;
    LONG actual = 55;
    EXPECT_HR(VFW_E_TIMEOUT, engine.WaitForNext(0, &context, &user, &actual));
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(user, 77u);
    EXPECT_EQ(actual, 55);
}

TEST_F(EngineTest, QueuedReadsComeBackInQueueOrderWithTheirBytes) {
    // The positions are not ascending (999 comes before 123), so completions sorted by position
    // instead of by queue order would fail the checks below.
    const int64_t positions[5] = {0, 10, 500, 999, 123};
    for (int i = 0; i < 5; ++i) ASSERT_HR(S_OK, engine.Request(positions[i], 1, FALSE, buffers[i], Sample(i), 100 + i));
    ASSERT_HR(S_OK, engine.Request(200, 300, TRUE, buffers[5], Sample(5), 105));
    for (int i = 0; i < 6; ++i) {
        Completion c = Collect(engine);
        EXPECT_HR(S_OK, c.hr);
        EXPECT_EQ(c.user, static_cast<DWORD_PTR>(100 + i));
        EXPECT_EQ(c.context, Sample(i));
        int64_t position = i < 5 ? positions[i] : 200;
        ASSERT_EQ(c.actual, i < 5 ? 1 : 300);
        EXPECT_TRUE(SameBytes(stream, position, buffers[i], c.actual)) << i;
    }
    EXPECT_EQ(stream.readsOutsideLock.load(), 0);
}

TEST_F(EngineTest, FlushHandsBackQueuedRequestsThenTheOneInProgress) {
    // Must come before Request: the worker may start reading as soon as a request is queued, and
    // the hold would then miss it.
    stream.HoldNextRead();
    ASSERT_HR(S_OK, engine.Request(0, 100, FALSE, buffers[0], Sample(0), 10));
    // Makes sure request 0 is already being read before the flush. Otherwise the flush could find
    // it still queued and hand it back unread with the others.
    ASSERT_TRUE(stream.WaitUntilHeld());
    ASSERT_HR(S_OK, engine.Request(100, 100, FALSE, buffers[1], Sample(1), 11));
    ASSERT_HR(S_OK, engine.Request(200, 50, FALSE, buffers[2], Sample(2), 12));
    ASSERT_HR(S_OK, engine.Request(300, 25, FALSE, buffers[3], Sample(3), 13));

    auto flushed = std::async(std::launch::async, [&] { return engine.BeginFlush(); });
    EXPECT_TRUE(StillRunning(flushed)) << "BeginFlush returned while a read was in progress";
    stream.ReleaseRead();
    EXPECT_HR(S_OK, Finish(flushed, "BeginFlush"));

    // Those never read come back first, unread, with the lengths asked for.
    const LONG asked[3] = {100, 50, 25};
    // Users 11, 12 and 13 come back in queue order. VFW_E_TIMEOUT here comes with a context, which
    // is what tells a flushed request from a wait that found nothing.
    for (int i = 1; i <= 3; ++i) {
        Completion c = Collect(engine, 0);
        EXPECT_HR(VFW_E_TIMEOUT, c.hr);
        EXPECT_EQ(c.context, Sample(i));
        EXPECT_EQ(c.user, static_cast<DWORD_PTR>(10 + i));
        EXPECT_EQ(c.actual, asked[i - 1]);
    }
    // The read that was under way is not discarded: it completes with S_OK and its 100 bytes, but
    // after the requests that were queued behind it.
    Completion first = Collect(engine, 0);
    EXPECT_HR(S_OK, first.hr);
    EXPECT_EQ(first.user, 10u);
    EXPECT_EQ(first.actual, 100);
    EXPECT_TRUE(SameBytes(stream, 0, buffers[0], 100));
    EXPECT_EQ(stream.readCalls.load(), 1);

    // Nothing left: every wait ends at once, however long it may wait.
    auto start = std::chrono::steady_clock::now();
    // Each wait allows 20 seconds, so a single one that really waited would break the 5 second
    // limit checked next.
    for (int i = 0; i < 3; ++i) EXPECT_HR(VFW_E_WRONG_STATE, Collect(engine, 20000).hr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_HR(VFW_E_WRONG_STATE, engine.Request(0, 10, FALSE, buffers[4], Sample(4), 14));
    // Synchronous reads go on during a flush.
    EXPECT_HR(S_OK, engine.SyncRead(0, 10, buffers[5]));

    EXPECT_HR(S_OK, engine.EndFlush());
    // With the flush over, an empty queue answers VFW_E_TIMEOUT again instead of
    // VFW_E_WRONG_STATE.
    EXPECT_HR(VFW_E_TIMEOUT, Collect(engine, 0).hr);
    ASSERT_HR(S_OK, engine.Request(0, 10, FALSE, buffers[4], Sample(4), 14));
    Completion after = Collect(engine);
    EXPECT_HR(S_OK, after.hr);
    EXPECT_EQ(after.user, 14u);
}

// As in the flush test before, but nothing is collected until EndFlush has run. The flushed
// requests must survive it in the same order: the unread one (user 2), then the one that was being
// read (user 1).
TEST_F(EngineTest, FlushedRequestsLeftAtEndFlushAreCollectedNormally) {
    stream.HoldNextRead();
    ASSERT_HR(S_OK, engine.Request(0, 10, FALSE, buffers[0], Sample(0), 1));
    ASSERT_TRUE(stream.WaitUntilHeld());
    ASSERT_HR(S_OK, engine.Request(10, 10, FALSE, buffers[1], Sample(1), 2));
    auto flushed = std::async(std::launch::async, [&] { return engine.BeginFlush(); });
    ASSERT_TRUE(StillRunning(flushed));
    stream.ReleaseRead();
    Finish(flushed, "BeginFlush");
    EXPECT_HR(S_OK, engine.EndFlush());

    Completion unread = Collect(engine, 0);
    EXPECT_HR(VFW_E_TIMEOUT, unread.hr);
    EXPECT_EQ(unread.user, 2u);
    Completion read = Collect(engine, 0);
    EXPECT_HR(S_OK, read.hr);
    EXPECT_EQ(read.user, 1u);
    Completion none = Collect(engine, 0);
    EXPECT_HR(VFW_E_TIMEOUT, none.hr);
    EXPECT_EQ(none.context, nullptr);
}

// The second flush must wait for the held read as well, even though a flush is already in
// progress. The one completion is then handed out once, and a single EndFlush follows both calls.
TEST_F(EngineTest, FlushesFromTwoThreadsBothReturnWhenTheReadEnds) {
    stream.HoldNextRead();
    ASSERT_HR(S_OK, engine.Request(0, 10, FALSE, buffers[0], Sample(0), 1));
    ASSERT_TRUE(stream.WaitUntilHeld());
    auto one = std::async(std::launch::async, [&] { return engine.BeginFlush(); });
    auto two = std::async(std::launch::async, [&] { return engine.BeginFlush(); });
    EXPECT_TRUE(StillRunning(one));
    EXPECT_TRUE(StillRunning(two));
    stream.ReleaseRead();
    EXPECT_HR(S_OK, Finish(one, "first BeginFlush"));
    EXPECT_HR(S_OK, Finish(two, "second BeginFlush"));
    EXPECT_EQ(Collect(engine, 0).user, 1u);
    EXPECT_HR(VFW_E_WRONG_STATE, Collect(engine, 0).hr);
    engine.EndFlush();
}

// The synchronous read is for another position and buffer, so any mix-up between the two shows in
// the bytes. It may reach the stream only after the held read has left it.
TEST_F(EngineTest, SynchronousReadWaitsForTheQueuedReadOnTheStream) {
    stream.HoldNextRead();
    ASSERT_HR(S_OK, engine.Request(0, 10, FALSE, buffers[0], Sample(0), 1));
    ASSERT_TRUE(stream.WaitUntilHeld());
    auto sync = std::async(std::launch::async, [&] { return engine.SyncRead(500, 20, buffers[1]); });
    EXPECT_TRUE(StillRunning(sync)) << "a synchronous read ran inside a queued one";
    stream.ReleaseRead();
    EXPECT_HR(S_OK, Finish(sync, "SyncRead"));
    EXPECT_TRUE(SameBytes(stream, 500, buffers[1], 20));
    EXPECT_HR(S_OK, Collect(engine).hr);
    EXPECT_TRUE(SameBytes(stream, 0, buffers[0], 10));
    EXPECT_EQ(stream.overlappingReads.load(), 0);
    EXPECT_EQ(stream.readsOutsideLock.load(), 0);
}

const HRESULT kEof = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);

// One row drives the same read through Request with WaitForNext, SyncReadAligned and SyncRead. A
// readLimit of 0 means no limit, and a refused row has its position refused by the stream.
struct ReadCase {
    const char* name;
    int64_t position;
    LONG length;
    uint32_t readLimit;
    HRESULT readResult;
    bool refused;
    HRESULT request;      // from Request
    HRESULT queued;       // from WaitForNext, when queued
    LONG actual;          // the count every path reports
    HRESULT syncAligned;  // from SyncReadAligned
    HRESULT sync;         // from SyncRead
};

// At 900, a read of 200 has 1000 - 900 = 100 bytes left: the queued path answers S_OK with 100,
// the synchronous ones S_FALSE. A read cut to 50 inside the stream reports 50, but a failed or
// refused one reports the length asked for, so actual is no count of valid bytes unless hr is a
// success.
const ReadCase kReadCases[] = {
    {"whole read", 100, 200, 0, S_OK, false, S_OK, S_OK, 200, S_OK, S_OK},
    {"runs past the end", 900, 200, 0, S_OK, false, S_OK, S_OK, 100, S_FALSE, S_FALSE},
    // Wholly at or past the end: nothing is read, or queued.
    {"at the end", 1000, 16, 0, S_OK, false, kEof, S_OK, 0, S_OK, S_FALSE},
    {"beyond the end", 1200, 16, 0, S_OK, false, kEof, S_OK, 0, S_OK, S_FALSE},
    // Short inside the stream fails on every path: S_FALSE would say the end.
    {"short before the end", 0, 200, 50, S_OK, false, S_OK, E_FAIL, 50, E_FAIL, E_FAIL},
    {"read fails", 0, 200, 0, kReadFault, false, S_OK, kReadFault, 200, kReadFault, kReadFault},
    {"position refused", 300, 100, 0, S_OK, true, S_OK, E_FAIL, 100, E_FAIL, E_FAIL},
    // Refused, so nothing was read even though it would end at the end.
    {"negative position", -100, 1100, 0, S_OK, false, S_OK, E_FAIL, 1100, E_FAIL, E_FAIL},
};

TEST(EngineReads, OutcomesOfShortFailedAndRefusedReads) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        ScriptedByteStream stream(kStreamSize);
        stream.readLimit = c.readLimit;
        stream.readResult = c.readResult;
        if (c.refused) stream.refusedPositions.insert(c.position);
        AsyncIoEngine engine(stream);
        std::vector<BYTE> buffer(1200);

        // A request wholly past the end is turned down by Request itself, so there is no
        // completion to collect and a wait without limit would never end.
        const bool queued = c.request == S_OK;
        ASSERT_HR(c.request, engine.Request(c.position, c.length, FALSE, buffer.data(), Sample(1), 42));
        if (queued) {
            Completion got = Collect(engine);
            EXPECT_HR(c.queued, got.hr);
            EXPECT_EQ(got.context, Sample(1));
            EXPECT_EQ(got.user, 42u);
            EXPECT_EQ(got.actual, c.actual);
            // The buffer is compared only where the stream delivered data. The short read counts
            // too: its 50 bytes must be right although the result is E_FAIL.
            if (SUCCEEDED(c.readResult) && !c.refused && c.position >= 0) {
                EXPECT_TRUE(SameBytes(stream, c.position, buffer.data(), c.actual));
            }
        } else {
            IMediaSample* context = Sample(9);
            DWORD_PTR user = 0;
            LONG actual = -1;
            EXPECT_HR(VFW_E_TIMEOUT, engine.WaitForNext(0, &context, &user, &actual)) << "nothing was queued";
        }

        // Starts at -1 so that the 0 expected at or past the end has to be written by the call.
        LONG actual = -1;
        EXPECT_HR(c.syncAligned, engine.SyncReadAligned(c.position, c.length, buffer.data(), &actual, Sample(2)));
        EXPECT_EQ(actual, c.actual);
        EXPECT_HR(c.sync, engine.SyncRead(c.position, c.length, buffer.data()));

        // Each path that goes to the stream positions it once; past the end
        // only SyncRead does.
        const int paths = queued ? 3 : 1;
        // A refused or negative position fails when the stream is positioned, so there are three
        // positionings and no read. For the row at 1000 only SyncRead goes to the stream: one
        // positioning and one read.
        bool reads = !c.refused && c.position >= 0;
        EXPECT_EQ(stream.readCalls.load(), reads ? paths : 0);
        EXPECT_EQ(stream.setPointerCalls.load(), paths);
    }
}

// Position, length and buffer address are all odd here, and the aligned flag is set, yet both
// aligned paths must accept them.
TEST(EngineAlignment, AnAlignmentOfOneRejectsNothing) {
    ScriptedByteStream stream(kStreamSize);
    AsyncIoEngine engine(stream);
    BYTE buffer[16];
    EXPECT_HR(S_OK, engine.Request(3, 5, TRUE, buffer + 1, nullptr, 1));
    EXPECT_HR(S_OK, Collect(engine).hr);
    LONG actual = 0;
    EXPECT_HR(S_OK, engine.SyncReadAligned(7, 3, buffer + 3, &actual, nullptr));
    EXPECT_EQ(actual, 3);
}

TEST(EngineAlignment, AnAlignmentOfFourRefusesMisalignedAlignedReads) {
    ScriptedByteStream stream(kStreamSize);
    stream.alignment = 4;
    AsyncIoEngine engine(stream);
    // The array itself is aligned to 16, so in the cases below only the offset decides whether the
    // address is a multiple of 4.
    alignas(16) BYTE buffer[64] = {};

    struct Case {
        int64_t position;
        LONG length;
        int offset;
        HRESULT expected;
    };
    // The first three rows each break one condition: position 6, length 6, then an address 2 bytes
    // off. Only the last row gets queued.
    const Case cases[] = {
        {6, 8, 0, VFW_E_BADALIGN},
        {8, 6, 0, VFW_E_BADALIGN},
        {8, 8, 2, VFW_E_BADALIGN},
        // Only the low 32 bits of a position count: aligned, and so refused
        // for lying past the end rather than for its alignment.
        {(1LL << 32) + 8, 8, 0, kEof},
        {8, 8, 0, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        SCOPED_TRACE(c.length);
        EXPECT_HR(c.expected, engine.Request(c.position, c.length, TRUE, buffer + c.offset, nullptr, 0));
        // A misaligned read must leave this marker alone, whereas a read past the end is not an
        // alignment failure and may set it.
        LONG actual = -7;
        HRESULT sync = engine.SyncReadAligned(c.position, c.length, buffer + c.offset, &actual, nullptr);
        if (c.expected == VFW_E_BADALIGN) {
            EXPECT_HR(VFW_E_BADALIGN, sync);
            EXPECT_EQ(actual, -7);
        } else {
            EXPECT_NE(sync, VFW_E_BADALIGN) << HresultText(sync);
        }
    }
    // Collects the one queued read before the counter is checked, as the worker may not have
    // reached the stream until then.
    EXPECT_HR(S_OK, Collect(engine).hr);
    // The two reads are those of the last row, one queued and one through SyncReadAligned.
    EXPECT_EQ(stream.readCalls.load(), 2) << "misaligned reads, or reads past the end, reached the stream";

    // Without the aligned flag no test is made.
    EXPECT_HR(S_OK, engine.Request(6, 10, FALSE, buffer + 1, nullptr, 0));
    EXPECT_HR(S_OK, Collect(engine).hr);
    EXPECT_EQ(stream.lastAligned.load(), FALSE);
    EXPECT_TRUE(SameBytes(stream, 6, buffer + 1, 10));

    // SyncRead reads a misaligned range unaligned and an aligned one aligned.
    EXPECT_HR(S_OK, engine.SyncRead(6, 10, buffer));
    EXPECT_EQ(stream.lastAligned.load(), FALSE);
    EXPECT_TRUE(SameBytes(stream, 6, buffer, 10));
    EXPECT_HR(S_OK, engine.SyncRead(8, 8, buffer));
    EXPECT_EQ(stream.lastAligned.load(), TRUE);
    EXPECT_TRUE(SameBytes(stream, 8, buffer, 8));
}

// Refusal has to come before any effect: the count keeps its marker, the stream is not positioned
// and nothing is queued. Negative lengths give E_INVALIDARG, null pointers E_POINTER.
TEST_F(EngineTest, ArgumentsThatWouldMisuseTheBufferAreRefused) {
    LONG actual = -7;
    EXPECT_HR(E_INVALIDARG, engine.Request(0, -1, FALSE, buffers[0], nullptr, 0));
    EXPECT_HR(E_INVALIDARG, engine.SyncReadAligned(0, -1, buffers[0], &actual, nullptr));
    EXPECT_HR(E_INVALIDARG, engine.SyncRead(0, -1, buffers[0]));
    EXPECT_HR(E_POINTER, engine.Request(0, 10, FALSE, nullptr, nullptr, 0));
    EXPECT_HR(E_POINTER, engine.SyncReadAligned(0, 10, nullptr, &actual, nullptr));
    EXPECT_HR(E_POINTER, engine.SyncRead(0, 10, nullptr));
    EXPECT_HR(E_POINTER, engine.SyncReadAligned(0, 10, buffers[0], nullptr, nullptr));
    EXPECT_EQ(actual, -7);
    EXPECT_EQ(stream.setPointerCalls.load(), 0);
    EXPECT_HR(VFW_E_TIMEOUT, Collect(engine, 0).hr) << "a refused request was queued";

    IMediaSample* context = nullptr;
    DWORD_PTR user = 0;
    EXPECT_HR(E_POINTER, engine.WaitForNext(0, nullptr, &user, &actual));
    EXPECT_HR(E_POINTER, engine.WaitForNext(0, &context, nullptr, &actual));
    EXPECT_HR(E_POINTER, engine.WaitForNext(0, &context, &user, nullptr));
    EXPECT_HR(E_POINTER, engine.Length(nullptr, nullptr));
    EXPECT_HR(E_POINTER, engine.StreamAlignment(nullptr));

    // A read of nothing needs no buffer.
    EXPECT_HR(S_OK, engine.Request(5, 0, FALSE, nullptr, nullptr, 3));
    Completion empty = Collect(engine);
    EXPECT_HR(S_OK, empty.hr);
    EXPECT_EQ(empty.actual, 0);
}

TEST_F(EngineTest, LengthAndAlignmentComeFromTheStream) {
    LONGLONG total = 0;
    LONGLONG available = 0;
    EXPECT_HR(S_OK, engine.Length(&total, &available));
    EXPECT_EQ(total, kStreamSize);
    EXPECT_EQ(available, kStreamSize);
    EXPECT_HR(S_OK, engine.SyncRead(0, 300, buffers[0]));
    EXPECT_HR(S_OK, engine.Length(&total, &available));
    // The scripted stream's available figure drops by what was read, 1000 - 300 = 700, which shows
    // that the engine asks the stream again on each call.
    EXPECT_EQ(available, kStreamSize - 300);
    // The available length is optional; a null total is refused, as the argument test checks.
    EXPECT_HR(S_OK, engine.Length(&total, nullptr));
    LONG alignment = 0;
    // Set after the engine was built, so the answer cannot be a value remembered from
    // construction.
    stream.alignment = 512;
    EXPECT_HR(S_OK, engine.StreamAlignment(&alignment));
    EXPECT_EQ(alignment, 512);
}

TEST(EngineLifetime, DestructionWaitsForTheReadAndFreesEveryRequest) {
    ScriptedByteStream stream(kStreamSize);
    // Held by pointer so that the destructor can run on the second thread while this one still
    // controls the stream.
    auto engine = std::make_unique<AsyncIoEngine>(stream);
    BYTE buffers[4][10];
    stream.HoldNextRead();
    ASSERT_HR(S_OK, engine->Request(0, 10, FALSE, buffers[0], Sample(0), 0));
    ASSERT_TRUE(stream.WaitUntilHeld());
    for (int i = 1; i < 4; ++i) ASSERT_HR(S_OK, engine->Request(10 * i, 10, FALSE, buffers[i], Sample(i), i));

    // Returns an HRESULT only so that the future fits StillRunning and Finish.
    auto destroyed = std::async(std::launch::async, [&] {
        engine.reset();
        return S_OK;
    });
    EXPECT_TRUE(StillRunning(destroyed)) << "destroyed while its worker was reading";
    stream.ReleaseRead();
    Finish(destroyed, "engine destruction");
    // The queued ones were never read; AddressSanitizer checks they were freed.
    EXPECT_EQ(stream.readCalls.load(), 1);
}

// Neither destruction nor a flush may wait for a worker when no request was ever made. The second
// engine is also destroyed with its flush still open.
TEST(EngineLifetime, AnUnusedEngineEndsWithoutAWorker) {
    ScriptedByteStream stream(kStreamSize);
    { AsyncIoEngine engine(stream); }
    {
        AsyncIoEngine engine(stream);
        EXPECT_HR(S_OK, engine.BeginFlush());
    }
    EXPECT_EQ(stream.readCalls.load(), 0);
}

TEST_F(EngineTest, ARecordThatCannotBeAllocatedQueuesNothing) {
    // Two separate allocations can fail, the request's record and the list node, so each is made
    // to fail once. The later request, user 3, must then be the first completion to come out.
    faults.plan().failRequestRecords = 1;
    EXPECT_HR(E_OUTOFMEMORY, engine.Request(0, 10, FALSE, buffers[0], nullptr, 1));
    faults.plan().failNodeAllocations = 1;
    EXPECT_HR(E_OUTOFMEMORY, engine.Request(0, 10, FALSE, buffers[0], nullptr, 2));
    EXPECT_HR(VFW_E_TIMEOUT, Collect(engine, 0).hr);
    EXPECT_EQ(stream.setPointerCalls.load(), 0);
    ASSERT_HR(S_OK, engine.Request(0, 10, FALSE, buffers[0], nullptr, 3));
    EXPECT_EQ(Collect(engine).user, 3u);
}

TEST_F(EngineTest, AWorkerThatCannotStartWithdrawsTheRequest) {
    // By the time the thread fails to start, the request may already be queued. It has to be taken
    // back out, or its buffer would be filled after the caller was told of the failure.
    faults.plan().failThreadStarts = 1;
    EXPECT_HR(static_cast<HRESULT>(0x80070008u), engine.Request(0, 10, FALSE, buffers[0], Sample(0), 1));
    EXPECT_HR(VFW_E_TIMEOUT, Collect(engine, 0).hr);
    // The next request starts the worker; the withdrawn one is gone for good.
    ASSERT_HR(S_OK, engine.Request(20, 10, FALSE, buffers[1], Sample(1), 2));
    Completion c = Collect(engine);
    EXPECT_HR(S_OK, c.hr);
    EXPECT_EQ(c.user, 2u);
    // Waits 50 ms rather than polling, to give the withdrawn request time to appear if it were
    // still around.
    EXPECT_HR(VFW_E_TIMEOUT, Collect(engine, 50).hr);
    EXPECT_EQ(stream.readCalls.load(), 1);
}

TEST(EngineResources, AnEventThatCannotBeCreatedFailsCleanly) {
    // Lets 0, 1, 2 or 3 event creations succeed and fails the next one, so each of the first four
    // events is missing once.
    for (int created = 0; created < 4; ++created) {
        SCOPED_TRACE(created);
        ResourceFaultScope faults;
        ScriptedByteStream stream(kStreamSize);
        faults.plan().passEventCreations = created;
        faults.plan().failEventCreations = 1;
        AsyncIoEngine engine(stream);
        // The failure must have been used up by the constructor; if not, the engine created fewer
        // events than this loop assumes and the rest would test a sound engine.
        ASSERT_EQ(faults.plan().failEventCreations.load(), 0) << "the engine made fewer events";
        BYTE buffer[10];
        // Construction reports nothing, so the missing event first shows here. Synchronous reads
        // need none of the events and must still work at the end.
        EXPECT_HR(E_OUTOFMEMORY, engine.Request(0, 10, FALSE, buffer, nullptr, 1));
        EXPECT_HR(VFW_E_TIMEOUT, Collect(engine, 20).hr);
        // A wait without time limit ends at a flush, as on a sound engine.
        auto waited = std::async(std::launch::async, [&] { return Collect(engine).hr; });
        // Gives the second thread time to enter its wait before the flush. Either order is
        // allowed, which is why two results are accepted below.
        std::this_thread::sleep_for(20ms);
        EXPECT_HR(S_OK, engine.BeginFlush());
        HRESULT hr = Finish(waited, "WaitForNext on an engine without all its events");
        EXPECT_TRUE(hr == VFW_E_WRONG_STATE || hr == VFW_E_TIMEOUT) << HresultText(hr);
        EXPECT_HR(S_OK, engine.EndFlush());
        EXPECT_HR(S_OK, engine.SyncRead(0, 10, buffer));
        EXPECT_TRUE(SameBytes(stream, 0, buffer, 10));
    }
}

TEST_F(EngineTest, NoAcceptedRequestIsLostWhenListNodesRunOut) {
    stream.HoldNextRead();
    for (int i = 0; i < 4; ++i) ASSERT_HR(S_OK, engine.Request(10 * i, 10, FALSE, buffers[i], Sample(i), i));
    ASSERT_TRUE(stream.WaitUntilHeld());
    // High enough that every node allocation in the rest of the test fails. The four requests
    // above already hold their nodes, so collecting them must not depend on getting more.
    faults.plan().failNodeAllocations = 1 << 30;
    // The baseline for the last check: the collecting, the requeueing and the flush below must
    // leave this figure unchanged.
    long allocated = faults.Allocations();
    EXPECT_HR(E_OUTOFMEMORY, engine.Request(0, 10, FALSE, buffers[4], Sample(4), 4));
    stream.ReleaseRead();
    for (int i = 0; i < 4; ++i) {
        Completion c = Collect(engine);
        EXPECT_HR(S_OK, c.hr);
        EXPECT_EQ(c.user, static_cast<DWORD_PTR>(i));
    }
    // A blocking collector may have served the last reads itself, which
    // leaves the next requests to it; a poll hands them to the worker.
    EXPECT_HR(VFW_E_TIMEOUT, Collect(engine, 0).hr);

    // The nodes of the collected requests serve the next ones, and a flush
    // moves requests without needing any.
    stream.HoldNextRead();
    // Three requests fit in the nodes released by the four just collected; with allocation
    // failing, they could not be queued otherwise.
    for (int i = 0; i < 3; ++i) ASSERT_HR(S_OK, engine.Request(10 * i, 10, FALSE, buffers[i], Sample(i), 10 + i));
    ASSERT_TRUE(stream.WaitUntilHeld());
    auto flushed = std::async(std::launch::async, [&] { return engine.BeginFlush(); });
    ASSERT_TRUE(StillRunning(flushed));
    stream.ReleaseRead();
    Finish(flushed, "BeginFlush");
    // The usual flush order holds without new nodes: 11 and 12 unread, then 10, which was being
    // read.
    EXPECT_EQ(Collect(engine, 0).user, 11u);
    EXPECT_EQ(Collect(engine, 0).user, 12u);
    Completion first = Collect(engine, 0);
    EXPECT_EQ(first.user, 10u);
    EXPECT_HR(S_OK, first.hr);
    EXPECT_HR(VFW_E_WRONG_STATE, Collect(engine, 0).hr);
    engine.EndFlush();
    EXPECT_EQ(faults.Allocations(), allocated);
}

}  // namespace
}  // namespace qm
