// Several threads queue, collect, read synchronously and flush at random
// against the joined stream of real segment files, for a bounded time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/HresultText.h"
#include "core/AsyncIoEngine.h"
#include "core/SegmentSourceCore.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUntouched = 0xEE;
constexpr int kMaxOutstanding = 32;

// The bytes the virtual file must have, written as segments.
struct Recording {
    test::TempFolder folder;
    SegmentList paths;
    Bytes joined;

    Recording() {
        // The joined length is 673466 bytes, with cuts at 300000, 300007, 423464 and 423465. The
        // tiny segments let one read span three files: 10 bytes from 423460 take 4 from the third,
        // 1 from the fourth and 5 from the fifth.
        const size_t sizes[] = {300000, 7, 123457, 1, 250001};
        for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
            const uint32_t seed = 11 + static_cast<uint32_t>(i);
            const Bytes b = i == 0 ? test::ProgramStreamBytes(sizes[i], seed) : test::PatternBytes(sizes[i], seed);
            std::string path = folder.File("take" + std::to_string(i) + ".mpg");
            EXPECT_TRUE(test::WriteFile(path, b));
            paths.push_back(path);
            joined.insert(joined.end(), b.begin(), b.end());
        }
    }
};

// Every request the engine accepted and has not handed back, by user value.
struct Outstanding {
    struct Entry {
        int64_t position;
        LONG length;
        Bytes buffer;
    };
    std::mutex lock;
    // The entry's address doubles as the context given to the engine, which also writes into its
    // buffer; unique_ptr keeps both in place while the map changes.
    std::map<DWORD_PTR, std::unique_ptr<Entry>> entries;
    std::atomic<int> count{0};
};

struct Tally {
    std::atomic<long> accepted{0};
    std::atomic<long> refusedWhileFlushing{0};
    std::atomic<long> refusedAtTheEnd{0};
    std::atomic<long> collected{0};
    std::atomic<long> flushedUnread{0};
    std::atomic<long> syncReads{0};
    std::atomic<long> flushes{0};
    std::atomic<long> faults{0};
    std::mutex firstFaultLock;
    std::string firstFault;

    void Fault(const std::string& what) {
        if (faults++ == 0) {
            std::lock_guard<std::mutex> hold(firstFaultLock);
            firstFault = what;
        }
    }
};

// Shared by all client threads: outstanding has its own lock, the counters and nextUser are
// atomic. The engine and the expected bytes are held by reference and must outlive the run.
class StressRun {
public:
    StressRun(AsyncIoEngine& tested, const Bytes& expected) : engine(tested), joined(expected) {}

    // A position mostly inside the file, sometimes at or beyond its end or negative.
    int64_t RandomPosition(std::mt19937& random) {
        int64_t total = static_cast<int64_t>(joined.size());
        // Each special case has 1 chance in 16: the end or up to 69999 bytes before it, where a
        // read may be cut short; the end or up to 99 bytes beyond it; and -1 down to -100.
        switch (random() % 16) {
        case 0:
            return total - static_cast<int64_t>(random() % 70000);
        case 1:
            return total + static_cast<int64_t>(random() % 100);
        case 2:
            return -1 - static_cast<int64_t>(random() % 100);
        default:
            return static_cast<int64_t>(random() % total);
        }
    }

    LONG RandomLength(std::mt19937& random) {
        switch (random() % 8) {
        case 0:
            return 0;
        case 1:
            return 1 + static_cast<LONG>(random() % 16);
        default:
            return static_cast<LONG>(random() % 65536);
        }
    }

    // The bytes of the virtual file that a read at position may deliver.
    LONG Deliverable(int64_t position, LONG length) const {
        int64_t total = static_cast<int64_t>(joined.size());
        if (position < 0 || position >= total) return 0;
        // At 673416, 50 bytes before the end, a length of 100 gives 50.
        return static_cast<LONG>(std::min<int64_t>(length, total - position));
    }

    bool Matches(const uint8_t* bytes, int64_t position, LONG n) const {
        // Zero is tested first because position may then lie outside joined, where the pointer
        // must not be formed.
        return n == 0 || std::memcmp(bytes, joined.data() + position, static_cast<size_t>(n)) == 0;
    }

    void Queue(std::mt19937& random) {
        // Tested outside the lock, so the limit is soft: with 31 outstanding, all four clients can
        // pass and bring it to 35.
        if (outstanding.count.load() >= kMaxOutstanding) return;
        auto entry = std::make_unique<Outstanding::Entry>();
        entry->position = RandomPosition(random);
        entry->length = RandomLength(random);
        // The extra byte stays filler unless the engine writes too far, and it gives a zero length
        // request a real buffer.
        entry->buffer.assign(static_cast<size_t>(entry->length) + 1, kUntouched);
        Outstanding::Entry* raw = entry.get();
        DWORD_PTR user = nextUser++;
        {
            // Registered first: another thread may collect it before Request returns.
            std::lock_guard<std::mutex> hold(outstanding.lock);
            outstanding.entries[user] = std::move(entry);
            ++outstanding.count;
        }
        // Worked out before the call: once the engine has the request, another client may collect
        // it and free the entry, so raw must not be followed afterwards. A position equal to the
        // total counts as past the end, even for zero bytes.
        const bool pastTheEnd = raw->position >= static_cast<int64_t>(joined.size());
        HRESULT hr = engine.Request(raw->position, raw->length, random() % 2, raw->buffer.data(),
                                    reinterpret_cast<IMediaSample*>(raw), user);
        if (hr == S_OK && pastTheEnd) tally.Fault("a request past the end was queued");
        if (hr == S_OK) {
            ++tally.accepted;
            return;
        }
        {
            // A refused request must not come back through WaitForNext, so its entry is removed
            // here; left in place, it would fail the final check for an empty map.
            std::lock_guard<std::mutex> hold(outstanding.lock);
            outstanding.entries.erase(user);
            --outstanding.count;
        }
        // A position past the end may get either refusal, as another client may be flushing. A
        // negative position is expected to be accepted and to fail only when read.
        if (hr == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) && pastTheEnd)
            ++tally.refusedAtTheEnd;
        else if (hr == VFW_E_WRONG_STATE)
            ++tally.refusedWhileFlushing;
        else
            tally.Fault("Request failed: " + HresultText(hr));
    }

    // Checks one completion against what was asked; false when none came.
    bool Collect(DWORD timeout) {
        IMediaSample* context = nullptr;
        DWORD_PTR user = 0;
        LONG actual = -1;
        HRESULT hr = engine.WaitForNext(timeout, &context, &user, &actual);
        // The context tells whether a request came, as VFW_E_TIMEOUT has two meanings: without a
        // context nothing was ready in time, with one the request was flushed unread.
        if (!context) {
            if (hr != VFW_E_TIMEOUT && hr != VFW_E_WRONG_STATE) tally.Fault("no request but " + HresultText(hr));
            return false;
        }
        std::unique_ptr<Outstanding::Entry> entry;
        {
            std::lock_guard<std::mutex> hold(outstanding.lock);
            auto found = outstanding.entries.find(user);
            if (found == outstanding.entries.end()) {
                tally.Fault("a request came back twice or was never made");
                return true;
            }
            // Taken out under the lock, the entry belongs to this thread alone, so the checks
            // below need no lock.
            entry = std::move(found->second);
            outstanding.entries.erase(found);
            --outstanding.count;
        }
        ++tally.collected;
        if (context != reinterpret_cast<IMediaSample*>(entry.get())) tally.Fault("context mixed up");
        const Bytes& buffer = entry->buffer;
        if (buffer.back() != kUntouched) tally.Fault("written past the requested length");
        bool refused = entry->position < 0;
        // Asking nothing beyond the end is no short read.
        bool beyond = entry->position > static_cast<int64_t>(joined.size()) && entry->length > 0;
        if (hr == VFW_E_TIMEOUT) {
            ++tally.flushedUnread;
            if (actual != entry->length) tally.Fault("flushed request with a changed length");
            if (std::count(buffer.begin(), buffer.end(), kUntouched) != static_cast<long>(buffer.size()))
                tally.Fault("flushed request was written");
        } else if (refused || beyond) {
            if (hr != E_FAIL) tally.Fault("read outside the file not E_FAIL: " + HresultText(hr));
            // The count differs by side: a negative position leaves the requested length in place,
            // one beyond the end gives 0.
            if (actual != (refused ? entry->length : 0)) tally.Fault("wrong count outside the file");
        } else if (hr != S_OK) {
            // A read cut short by the end must still answer S_OK here, with only the count showing
            // it; the synchronous calls answer S_FALSE.
            tally.Fault("read failed: " + HresultText(hr));
        } else if (actual != Deliverable(entry->position, entry->length)) {
            tally.Fault("wrong count");
        } else if (!Matches(buffer.data(), entry->position, actual)) {
            tally.Fault("wrong bytes at " + std::to_string(entry->position));
        }
        return true;
    }

    void ReadNow(std::mt19937& random) {
        int64_t position = static_cast<int64_t>(random() % joined.size());
        LONG length = RandomLength(random);
        Bytes buffer(static_cast<size_t>(length) + 1, kUntouched);
        LONG expected = Deliverable(position, length);
        LONG actual = -1;
        HRESULT hr;
        if (random() % 2) {
            hr = engine.SyncReadAligned(position, length, buffer.data(), &actual, nullptr);
        } else {
            hr = engine.SyncRead(position, length, buffer.data());
            actual = expected;  // SyncRead reports no count; the bytes must be there
        }
        // From 673000 a length of 1000 must give 466 bytes and S_FALSE; a length of zero is
        // complete and gives S_OK. No refusal is accepted, so these reads must work during another
        // client's flush.
        if (hr != (expected == length ? S_OK : S_FALSE) || actual != expected)
            tally.Fault("synchronous read: " + HresultText(hr));
        else if (!Matches(buffer.data(), position, expected) || buffer.back() != kUntouched)
            tally.Fault("synchronous read bytes at " + std::to_string(position));
        ++tally.syncReads;
    }

    void Flush(std::mt19937& random) {
        // Nothing keeps two clients from flushing at once, so the engine must bear overlapping
        // pairs of these calls. The pause of up to 999 microseconds lets the others run into the
        // flushing state.
        engine.BeginFlush();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
        engine.EndFlush();
        ++tally.flushes;
    }

    void Client(unsigned seed, std::chrono::steady_clock::time_point until) {
        std::mt19937 random(seed);
        while (std::chrono::steady_clock::now() < until) {
            unsigned pick = random() % 100;
            if (pick < 45)
                Queue(random);
            else if (pick < 85)
                Collect(random() % 3 == 0 ? 0 : random() % 20);
            else if (pick < 99)
                ReadNow(random);
            else
                Flush(random);
        }
    }

    // Hands back whatever is still queued or being read.
    void Drain() {
        // Called once the clients are joined. The flush stays open while the loop takes back and
        // checks the remaining requests, and the loop ends at the first call that brings none.
        engine.BeginFlush();
        while (Collect(0)) {
        }
        engine.EndFlush();
    }

    AsyncIoEngine& engine;
    const Bytes& joined;
    Outstanding outstanding;
    Tally tally;
    // Starts at 1 so that the 0 Collect begins with never names an entry.
    std::atomic<DWORD_PTR> nextUser{1};
};

TEST(AsyncIoEngineStress, EveryRequestComesBackOnceWithTheFilesBytes) {
    Recording recording;
    SegmentSourceCore source;
    ASSERT_HR(S_OK, source.LoadSegmentList(recording.paths));
    LONGLONG total = 0;
    LONGLONG available = 0;
    {
        AsyncIoEngine engine(source.Stream());
        ASSERT_HR(S_OK, engine.Length(&total, &available));
        ASSERT_EQ(total, static_cast<LONGLONG>(recording.joined.size()));

        StressRun run(engine, recording.joined);
        auto until = std::chrono::steady_clock::now() + 1500ms;
        std::vector<std::thread> clients;
        for (unsigned t = 0; t < 4; ++t) clients.emplace_back([&run, t, until] { run.Client(100 + t, until); });
        for (auto& c : clients) c.join();
        // run is destroyed before engine and takes the buffers with it, so no request may be left
        // in the engine by then.
        run.Drain();
        std::printf(
            "accepted %ld, collected %ld (%ld unread), refused while flushing %ld, "
            "synchronous %ld, flushes %ld\n",
            run.tally.accepted.load(), run.tally.collected.load(), run.tally.flushedUnread.load(),
            run.tally.refusedWhileFlushing.load(), run.tally.syncReads.load(), run.tally.flushes.load());

        EXPECT_EQ(run.tally.faults.load(), 0) << run.tally.firstFault;
        EXPECT_EQ(run.outstanding.entries.size(), 0u) << "accepted requests never came back";
        EXPECT_EQ(run.tally.collected.load(), run.tally.accepted.load());
        // The run must have exercised what it claims to.
        EXPECT_GT(run.tally.collected.load() - run.tally.flushedUnread.load(), 0);
        EXPECT_GT(run.tally.syncReads.load(), 0);
        EXPECT_GT(run.tally.flushes.load(), 0);

        // Still sound after all that.
        std::vector<BYTE> tail(100);
        // Starts 50 bytes before the end and asks for 100, so it needs both a queue that works
        // after the last flush and a correct cut at the end.
        ASSERT_HR(S_OK, engine.Request(total - 50, 100, TRUE, tail.data(), nullptr, 0));
        IMediaSample* context = nullptr;
        DWORD_PTR user = 0;
        LONG actual = 0;
        EXPECT_HR(S_OK, engine.WaitForNext(kWaitForever, &context, &user, &actual));
        EXPECT_EQ(actual, 50);
        EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 50, recording.joined.end() - 50));
    }
}

}  // namespace
}  // namespace qm
