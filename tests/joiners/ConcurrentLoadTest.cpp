// Builds that open their segments several at a time against builds that open
// each when they come to it: the same virtual file byte for byte and the same
// outcome for every entry, over lists of each joiner kind with missing,
// short, unreadable, folder and changing entries among good ones. And a
// build or an opener abandoned half way leaves no thread and no handle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/FaultInjection.h"
#include "joiners/AnyLayoutAviJoiner.h"
#include "joiners/AviSegmentJoiner.h"
#include "joiners/JoinerFaults.h"
#include "joiners/MpegSegmentJoiner.h"
#include "joiners/SegmentOpener.h"
#include "tests/fixtures/AnyAviWriter.h"
#include "tests/fixtures/DvAviWriter.h"
#include "tests/fixtures/DvFrameSource.h"
#include "tests/joiners/OpenCounts.h"
#include "tests/support/EntryAssertions.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#endif

namespace qm::test {
namespace {

bool MakeFolder(const std::string& path) {
#ifdef _WIN32
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
#else
    return ::mkdir(path.c_str(), 0755) == 0;
#endif
}

bool Truncate(const std::string& path, int64_t size) {
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    bytes.resize(static_cast<size_t>(size));
    return WriteFile(path, bytes);
}

// What a build made: its result, every entry's outcome, and the whole file.
struct Built {
    HRESULT result = E_FAIL;
    std::vector<SegmentEntryReport> outcomes;
    std::vector<uint8_t> bytes;
};

Built BuildWith(SegmentJoiner& joiner, const SegmentList& list, int filesInFlight) {
    Built b;
    // Local files open fast: the threads start at once rather than at a slow open.
    joiner.SetFilesInFlight(filesInFlight, true);
    b.result = joiner.Build(list);
    b.outcomes = joiner.Outcomes();
    if (SUCCEEDED(b.result)) {
        b.bytes.resize(static_cast<size_t>(joiner.TotalLength()));
        uint32_t got = 0;
        for (size_t at = 0; at < b.bytes.size(); at += got) {
            const auto want = static_cast<uint32_t>(std::min<size_t>(65536, b.bytes.size() - at));
            if (FAILED(joiner.ReadAt(static_cast<int64_t>(at), &b.bytes[at], want, &got)) || got == 0) {
                ADD_FAILURE() << "the virtual file reads short at " << at;
                break;
            }
        }
    }
    return b;
}

void ExpectSameBuild(const Built& serial, const Built& concurrent, int filesInFlight) {
    SCOPED_TRACE(std::to_string(filesInFlight) + " files in flight");
    EXPECT_HR(serial.result, concurrent.result);
    ExpectSameEntries(serial.outcomes, concurrent.outcomes);
    EXPECT_TRUE(serial.bytes == concurrent.bytes) << "the virtual files differ";
}

class ConcurrentLoadTest : public ::testing::Test {
protected:
    void TearDown() override {
        fault::Reset();
        fault::ResetJoiners();
    }
    // The bad entries every list gets among its good ones, at fixed places.
    // Returns the list; `shortEntry` is written by the caller's kind.
    SegmentList WithBadEntries(std::vector<std::string> good,
                               const std::function<bool(const std::string&)>& writeShort) {
        const std::string missing = folder.File("missing.bin");
        const std::string unreadable = folder.File("unreadable.bin");
        const std::string shortFile = folder.File("short.bin");
        const std::string subfolder = folder.File("a-folder");
        EXPECT_TRUE(WritePatternFile(unreadable, 70000, 9));
        EXPECT_TRUE(writeShort(shortFile));
        EXPECT_TRUE(MakeFolder(subfolder));
        fault::Plan().failOpen = [unreadable](const std::string& p) { return p == unreadable; };
        SegmentList list;
        for (size_t i = 0; i < good.size(); ++i) {
            list.push_back(good[i]);
            if (i % 7 == 1) list.push_back(missing);
            if (i % 7 == 3) list.push_back(unreadable);
            if (i % 7 == 4) list.push_back(shortFile);
            if (i % 7 == 5) list.push_back(subfolder);
        }
        return list;
    }
    void ExpectConcurrentEqualsSerial(const std::function<std::unique_ptr<SegmentJoiner>()>& make,
                                      const SegmentList& list) {
        const Built serial = BuildWith(*make(), list, 1);
        ASSERT_HR(S_OK, serial.result);
        int skipped = 0;
        for (const SegmentEntryReport& e : serial.outcomes) skipped += e.state == EntryState::Skipped;
        EXPECT_GT(skipped, 4) << "the list holds too few bad entries to compare";
        for (int inFlight : {2, 7, SegmentOpener::kDefaultFilesInFlight}) {
            ExpectSameBuild(serial, BuildWith(*make(), list, inFlight), inFlight);
        }
    }

    // Four DV segments of two frames; empty when they cannot be written.
    SegmentList FourDvSegments() {
        std::vector<DvSegmentRecipe> recipes(4);
        for (DvSegmentRecipe& r : recipes) r.frames = 2;
        DvRecording recording;
        if (!WriteDvRecording(folder.Path(), "dv", recipes, PatternDvFrames(), &recording)) return {};
        return recording.segmentPaths;
    }
    // For a hook that holds one thread until another has come to a point:
    // returns once flag is set, or after 20 seconds (the caller's check then fails).
    static void WaitFor(const std::atomic<bool>& flag) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }

    TempFolder folder;
};

TEST_F(ConcurrentLoadTest, MpegListsBuildAsTheSerialBuildDoes) {
    std::vector<std::string> good;
    for (int i = 0; i < 40; ++i) {
        good.push_back(folder.File("take" + std::to_string(i) + ".mpg"));
        ASSERT_TRUE(WritePatternFile(good.back(), 3000 + 17 * i, static_cast<uint32_t>(i + 1)));
    }
    // Empty is the short file of a concatenation: it brings nothing.
    const SegmentList list = WithBadEntries(good, [](const std::string& p) { return WriteFile(p, nullptr, 0); });
    ExpectConcurrentEqualsSerial([] { return std::make_unique<MpegSegmentJoiner>(); }, list);
}

TEST_F(ConcurrentLoadTest, FixedLayoutDvListsBuildAsTheSerialBuildDoes) {
    std::vector<DvSegmentRecipe> recipes(30);
    for (size_t i = 0; i < recipes.size(); ++i) recipes[i].frames = 1 + static_cast<uint32_t>(i % 3);
    DvRecording recording;
    ASSERT_TRUE(WriteDvRecording(folder.Path(), "dv", recipes, PatternDvFrames(), &recording));
    // Changing: cut short as the second pass takes it up.
    const std::string changing = recording.segmentPaths[10];
    fault::Joiners().secondPass = [changing](const std::string& p) {
        if (p == changing) Truncate(p, 0x9000);
        return false;
    };
    const SegmentList list = WithBadEntries(recording.segmentPaths, [](const std::string& p) {
        return WritePatternFile(p, 0x8000, 3);  // shorter than the header and the first index chunk
    });
    std::vector<uint8_t> original = ReadWholeFile(changing);
    ExpectConcurrentEqualsSerial(
        [&] {
            // Each build meets the changing entry whole.
            WriteFile(changing, original);
            return std::make_unique<AviSegmentJoiner>();
        },
        list);
}

TEST_F(ConcurrentLoadTest, AnyLayoutAviListsBuildAsTheSerialBuildDoes) {
    std::vector<std::string> good;
    for (uint32_t i = 0; i < 24; ++i) {
        AnyAviRecipe r;
        r.seed = i + 1;
        r.frames = 3 + i % 4;
        r.index = i % 2 ? AnyAviIndex::OpenDml : AnyAviIndex::Idx1;
        good.push_back(folder.File("any" + std::to_string(i) + ".avi"));
        ASSERT_TRUE(WriteAnyAvi(good.back(), r));
    }
    const std::string first = good.front();
    const SegmentList list = WithBadEntries(good, [first](const std::string& p) {
        std::vector<uint8_t> bytes = ReadWholeFile(first);
        bytes.resize(bytes.size() / 3);
        return WriteFile(p, bytes);
    });
    ExpectConcurrentEqualsSerial([] { return std::make_unique<AnyLayoutAviJoiner>(); }, list);
}

#ifndef _WIN32
// 60 files of one frame size, then 40 of another that the build skips, under
// a limit on open files that leaves room for the 60 the build keeps and a
// few: files opened ahead for the 40 would take descriptors a build opening
// each in turn never holds. Whatever the files in flight, the build is the
// serial one. Run in a child of its own, whose limit is its own.
TEST_F(ConcurrentLoadTest, FilesOpenedAheadLeaveTheBuildTheDescriptorsASerialBuildHas) {
    SegmentList list;
    for (uint32_t i = 0; i < 100; ++i) {
        AnyAviRecipe r;
        r.seed = i + 1;
        r.frames = 2;
        r.width = i < 60 ? 32 : 48;
        list.push_back(folder.File("any" + std::to_string(i) + ".avi"));
        ASSERT_TRUE(WriteAnyAvi(list.back(), r));
    }
    EXPECT_EXIT(
        {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(OpenCounts::Now().handles + 60 + 6);
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(3);
            auto outcome = [](const Built& b) {
                std::string text = HresultText(b.result);
                for (const SegmentEntryReport& e : b.outcomes) text += " " + EntryReasonText(e);
                return text;
            };
            AnyLayoutAviJoiner first;
            const Built serial = BuildWith(first, list, 1);
            first.Close();
            int accepted = 0;
            for (const SegmentEntryReport& e : serial.outcomes) accepted += e.state == EntryState::Accepted;
            if (serial.result != S_OK || accepted != 60) {
                std::fprintf(stderr, "the serial build: %s\n", outcome(serial).c_str());
                std::_Exit(1);
            }
            for (int inFlight : {8, 40, SegmentOpener::kMostFilesInFlight}) {
                AnyLayoutAviJoiner joiner;
                const Built b = BuildWith(joiner, list, inFlight);
                if (outcome(b) != outcome(serial) || b.bytes != serial.bytes) {
                    std::fprintf(stderr, "%d in flight: %s\n", inFlight, outcome(b).c_str());
                    std::_Exit(2);
                }
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// What the read-ahead of the opener below saw: calls made on the thread that
// takes the entries, and calls in all.
struct AheadSeen {
    std::thread::id taker = std::this_thread::get_id();
    std::atomic<int> onTaker{0};
    std::atomic<int> calls{0};
};

// Keeps the file's first byte.
void NoteReadAhead(void* context, const ReadOnlyFile& file, FileRegions* kept) {
    auto* seen = static_cast<AheadSeen*>(context);
    FileRegion first;
    first.bytes.resize(1);
    if (file.ReadAhead(0, first.bytes.data(), 1).Value() == 1) kept->push_back(first);
    if (std::this_thread::get_id() == seen->taker) ++seen->onTaker;
    ++seen->calls;
}

// The read-ahead runs on the opening threads, with the file open, before the
// entry is handed over: the reads of the segments overlap as their opens do,
// and what it kept comes with the file.
TEST_F(ConcurrentLoadTest, TheReadAheadRunsOnTheOpeningThreadsBeforeTheHandOver) {
    SegmentList list;
    for (int i = 0; i < 4; ++i) {
        list.push_back(folder.File("r" + std::to_string(i) + ".bin"));
        ASSERT_TRUE(WritePatternFile(list.back(), 16, static_cast<uint32_t>(i)));
    }
    list.push_back(folder.File("missing.bin"));
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < 4; ++i) expected.push_back(ReadWholeFile(list[i]).at(0));
    AheadSeen seen;
    SegmentOpener opener(list, 0, 8);
    opener.SetReadAhead(&NoteReadAhead, &seen);
    opener.StartThreads();
    ASSERT_GT(opener.Threads(), 0u);
    // Nothing is taken yet, so the threads claim every entry: the four that
    // open are read ahead, the missing one is not.
    while (seen.calls.load() < 4) std::this_thread::yield();
    FileRegions ahead;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(opener.Take(i, &ahead).IsOpen()) << "entry " << i;
        // Handed over after its read-ahead: what it kept is there to take.
        ASSERT_EQ(1u, ahead.size()) << "entry " << i;
        EXPECT_EQ(0, ahead[0].offset);
        EXPECT_EQ(std::vector<uint8_t>{expected[i]}, ahead[0].bytes) << "entry " << i;
    }
    EXPECT_FALSE(opener.Take(4, &ahead).IsOpen());
    EXPECT_TRUE(ahead.empty());
    EXPECT_EQ(4, seen.calls.load());
    EXPECT_EQ(0, seen.onTaker.load());
}

// Where the opens were made several at once (here the threads start at
// once), the second pass looks at several segments at once too: its look at
// the first waits here until the look at the second has begun.
TEST_F(ConcurrentLoadTest, TheSecondPassLooksAtSeveralSegmentsAtOnce) {
    const SegmentList list = FourDvSegments();
    ASSERT_EQ(4u, list.size());
    std::atomic<bool> secondLooked{false}, secondLookedWhileFirstWaited{false};
    fault::Joiners().secondPass = [&](const std::string& path) {
        if (path == list[1]) secondLooked = true;
        if (path != list[0]) return false;
        WaitFor(secondLooked);
        secondLookedWhileFirstWaited = secondLooked.load();
        return false;
    };
    AviSegmentJoiner joiner;
    joiner.SetFilesInFlight(4, true);
    const HRESULT built = joiner.Build(list);
    fault::ResetJoiners();
    ASSERT_HR(S_OK, built);
    EXPECT_TRUE(secondLookedWhileFirstWaited.load());
    EXPECT_EQ(4, joiner.SegmentCount());
    EXPECT_EQ(8u, joiner.FrameTotal());
}

// A file given back for want of descriptors and opened again later is
// another open: what was read ahead of the first is not the second's. Here
// the last entry is read ahead (junk), given back when the second finds no
// descriptor, and replaced under its name by a good segment before it is
// opened again: the build plans and uses the good one.
TEST_F(ConcurrentLoadTest, WhatWasReadAheadOfAFileGivenBackIsNotUsedForItsNextOpen) {
    const SegmentList list = FourDvSegments();
    ASSERT_EQ(4u, list.size());
    const std::vector<uint8_t> good = ReadWholeFile(list[3]);
    ASSERT_TRUE(WritePatternFile(list[3], 0x20000, 7));
    std::atomic<int> opensOfSecond{0}, opensOfLast{0};
    std::atomic<bool> lastOpenedAhead{false};
    fault::Plan().noDescriptor = [&](const std::string& path) {
        if (path == list[3] && ++opensOfLast == 2) WriteFile(path, good);
        if (path == list[3]) lastOpenedAhead = true;
        if (path != list[1] || ++opensOfSecond != 1) return false;
        // The last entry's open has begun: its read-ahead ends before the
        // shortage gives it back.
        WaitFor(lastOpenedAhead);
        return true;
    };
    AviSegmentJoiner joiner;
    joiner.SetFilesInFlight(4, true);
    const HRESULT built = joiner.Build(list);
    fault::Reset();
    ASSERT_HR(S_OK, built);
    EXPECT_EQ(2, opensOfSecond.load());
    ASSERT_EQ(2, opensOfLast.load()) << "the last entry was not opened ahead and again";
    ASSERT_EQ(4, joiner.SegmentCount()) << EntryReasonText(joiner.Outcomes()[3]);
    EXPECT_EQ(8u, joiner.FrameTotal());
}

// Abandoned: an opener let go after a few entries, and builds that stop half
// way (the table full, memory gone) with files opened ahead of them.
TEST_F(ConcurrentLoadTest, AnAbandonedLoadLeavesNoThreadOrHandle) {
    SegmentList list;
    for (int i = 0; i < SegmentJoiner::kMaxSegments + 40; ++i) {
        list.push_back(folder.File("s" + std::to_string(i) + ".bin"));
        ASSERT_TRUE(WritePatternFile(list.back(), 16, static_cast<uint32_t>(i)));
    }
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"an opener let go after three entries",
         [&] {
             SegmentOpener opener(list, 0, SegmentOpener::kDefaultFilesInFlight, true);
             EXPECT_GT(opener.Threads(), 0u);
             for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(opener.Take(i * 5).IsOpen());
         }},
        {"a build that fills its table",
         [&] {
             MpegSegmentJoiner joiner;
             joiner.SetFilesInFlight(SegmentOpener::kDefaultFilesInFlight, true);
             EXPECT_HR(S_OK, joiner.Build(list));
             EXPECT_EQ(SegmentJoiner::kMaxSegments, joiner.SegmentCount());
             joiner.Close();
         }},
        {"an any-layout build out of memory with files opened ahead",
         [&] {
             const std::string avi = folder.File("one.avi");
             ASSERT_TRUE(WriteAnyAvi(avi, AnyAviRecipe{}));
             AnyLayoutAviJoiner joiner;
             joiner.SetFilesInFlight(SegmentOpener::kDefaultFilesInFlight, true);
             fault::Joiners().failSegments = 1;
             EXPECT_HR(E_OUTOFMEMORY, joiner.Build(SegmentList(100, avi)));
             fault::ResetJoiners();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenCounts before = OpenCounts::Now();
        c.run();
        std::string grown;
        EXPECT_TRUE(OpenCounts::BackTo(before, &grown)) << grown;
    }
}

}  // namespace
}  // namespace qm::test
