// Lists loaded over and over while other threads read the stream: no read
// may reach a joiner that a load has destroyed, and every read sees one
// whole virtual file, the old or the new.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/SegmentSourceCore.h"
#include "tests/core/CountingSource.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

using Bytes = std::vector<uint8_t>;

// The files to load and the bytes they must read as when joined end to end.
struct Recording {
    SegmentList paths;
    Bytes joined;
};

// Segments of a program stream whose bytes tell the recording apart.
Recording MakeRecording(const test::TempFolder& folder, const std::string& base, uint32_t seed,
                        std::initializer_list<size_t> sizes) {
    Recording r;
    int n = 0;
    for (size_t size : sizes) {
        // Just the first segment looks like a program stream; each later one has a seed of its
        // own, so bytes from the wrong segment do not match.
        const Bytes b = n == 0 ? test::ProgramStreamBytes(size, seed) : test::PatternBytes(size, seed + n);
        std::string path = folder.File(base + std::to_string(n++) + ".mpg");
        EXPECT_TRUE(test::WriteFile(path, b));
        r.paths.push_back(path);
        r.joined.insert(r.joined.end(), b.begin(), b.end());
    }
    return r;
}

// Past the end of the recording, a match means that nothing was read. At 12000, for example, an
// empty read fits the second recording, of 11000 bytes, but not the first, of 15000.
bool Matches(const Recording& r, int64_t position, const Bytes& got) {
    if (position > static_cast<int64_t>(r.joined.size())) return got.empty();
    size_t left = r.joined.size() - static_cast<size_t>(position);
    return got.size() <= left && std::equal(got.begin(), got.end(), r.joined.begin() + position);
}

TEST(LoadWhileReadingTest, ReadersNeverReachADestroyedJoiner) {
    test::TempFolder folder;
    const Recording first = MakeRecording(folder, "a", 10, {5000, 3000, 7000});
    const Recording second = MakeRecording(folder, "b", 20, {2000, 9000});

    test::JoinerCensus census;
    test::CountingSource core(census);
    ASSERT_HR(S_OK, core.LoadSegmentList(first.paths));

    std::atomic<bool> loading{true};
    std::atomic<int> reads{0};
    std::atomic<int> attempts{0};
    std::atomic<int> torn{0};
    auto reader = [&](uint32_t seed) {
        ByteStream& stream = core.Stream();
        Bytes buffer(1500);
        uint32_t step = seed;
        // Counts attempts, not successful reads, so the loop ends even if every read fails.
        while (loading.load() || attempts.load() < 200) {
            ++attempts;
            step = step * 1103515245u + 12345u;
            // Positions go up to 15999, beyond the end of both recordings, so reads at and past
            // the end are covered too.
            int64_t position = (step >> 8) % 16000;
            uint32_t count = 0;
            // Position and read belong together: without the lock another reader could move the
            // stream between the two calls.
            stream.Lock();
            HRESULT positioned = stream.SetPointer(position);
            HRESULT hr = stream.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), FALSE, &count);
            stream.Unlock();
            int64_t available = 0;
            stream.Size(&available);
            if (positioned != S_OK || hr != S_OK) {
                ++torn;
                continue;
            }
            Bytes got(buffer.begin(), buffer.begin() + count);
            // The reader cannot know which list was loaded at that moment, so either recording
            // will do, but a mix of both will not.
            if (!Matches(first, position, got) && !Matches(second, position, got)) ++torn;
            ++reads;
        }
    };

    std::vector<std::thread> readers;
    for (uint32_t i = 0; i < 3; ++i) readers.emplace_back(reader, i + 1);
    std::thread loader([&] {
        // Starts with the second list, as the first is already loaded, so each load really changes
        // the bytes.
        for (int i = 0; i < 60; ++i) EXPECT_HR(S_OK, core.LoadSegmentList(i % 2 ? first.paths : second.paths));
        loading = false;
    });
    loader.join();
    for (std::thread& t : readers) t.join();

    // The first load and the 60 in the loop make 61 joiners. The last is still held by the source,
    // so 60 are gone.
    EXPECT_EQ(61, census.created);
    EXPECT_EQ(60, census.destroyed);
    EXPECT_EQ(0, census.destroyedInUse);
    EXPECT_EQ(0, torn) << "reads that saw neither virtual file whole";
    EXPECT_GE(reads, 200);
}

}  // namespace
}  // namespace qm
