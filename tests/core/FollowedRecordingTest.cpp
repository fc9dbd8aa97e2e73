#include "core/FollowedRecording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/FaultInjection.h"
#include "joiners/MpegSegmentJoiner.h"
#include "core/NextInSeries.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

using test::TempFolder;

constexpr int kNeverIdle = 24 * 3600 * 1000;

void Append(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

// A recording followed from its first load, with the bytes its files hold
// in order, to compare every read against.
class FollowTest : public ::testing::Test {
protected:
    // Writes the list's text and the named segments, loads and starts.
    void StartWith(const std::string& listText, const std::vector<std::pair<std::string, std::string>>& files,
                   const std::string& name = "rec.mzl") {
        for (const auto& f : files) Append(folder.File(f.first), f.second);
        if (!listText.empty()) Append(folder.File(name), listText);
        follow = std::make_unique<FollowedRecording>(folder.File(name), kNeverIdle);
        LoadReport report;
        ASSERT_HR(S_OK, follow->FirstEntries(&list, &report));
        ASSERT_HR(S_OK, joiner.Build(list));
        ASSERT_HR(S_OK, follow->Start(joiner, list));
    }
    std::string ReadAll(ReadFailure* failure = nullptr) {
        std::string bytes(static_cast<size_t>(follow->Length()), '\0');
        uint32_t got = 0;
        EXPECT_HR(S_OK, follow->ReadAt(0, &bytes[0], static_cast<uint32_t>(bytes.size()), &got, failure));
        bytes.resize(got);
        return bytes;
    }

    TempFolder folder;
    SegmentList list;
    MpegSegmentJoiner joiner;
    std::unique_ptr<FollowedRecording> follow;
};

TEST_F(FollowTest, GrowsWithTheLastSegmentAndTheListAndKeepsOffsets) {
    StartWith("DZMP\r\na.ts;\r\n", {{"a.ts", "AAAA"}});
    EXPECT_EQ(4, follow->Length());
    Append(folder.File("a.ts"), "aa");
    EXPECT_TRUE(follow->Refresh());
    EXPECT_EQ("AAAAaa", ReadAll());

    // The next segment's line, still being written, is not taken.
    Append(folder.File("b.ts"), "BBB");
    Append(folder.File("rec.mzl"), "b.t");
    EXPECT_FALSE(follow->Refresh());
    EXPECT_EQ(1, follow->SegmentCount());
    Append(folder.File("rec.mzl"), "s;\r\n");
    EXPECT_TRUE(follow->Refresh());
    EXPECT_EQ("AAAAaaBBB", ReadAll());

    // A line naming a file not made yet is awaited, then taken.
    Append(folder.File("rec.mzl"), "c.ts;\r\n");
    EXPECT_FALSE(follow->Refresh());
    Append(folder.File("c.ts"), "CC");
    EXPECT_TRUE(follow->Refresh());
    // A finished segment that grows later keeps the size it had: offsets never move.
    Append(folder.File("b.ts"), "late");
    Append(folder.File("c.ts"), "c");
    EXPECT_TRUE(follow->Refresh());
    EXPECT_EQ("AAAAaaBBBCCc", ReadAll());
    EXPECT_FALSE(follow->Ended());

    follow->End();
    Append(folder.File("c.ts"), "!");
    follow->Refresh();
    EXPECT_TRUE(follow->Ended());
    EXPECT_EQ("AAAAaaBBBCCc!", ReadAll());
    Append(folder.File("c.ts"), "after the end");
    follow->Refresh();
    EXPECT_EQ(13, follow->Length());
}

TEST_F(FollowTest, ASkippedEntryIsToldAndTheNextIsTaken) {
    StartWith("DZMP\r\na.ts;\r\n", {{"a.ts", "A"}});
    // A blank line names no file: it is passed over, not skipped.
    Append(folder.File("rec.mzl"), "gone.ts;\r\n\r\nb.ts;\r\n");
    Append(folder.File("b.ts"), "B");
    EXPECT_TRUE(follow->Refresh());
    EXPECT_EQ("AB", ReadAll());
    const std::vector<SegmentEntryReport> skipped = follow->TakeSkipped();
    ASSERT_EQ(1u, skipped.size());
    EXPECT_EQ(folder.File("gone.ts"), skipped[0].path);
    EXPECT_EQ(EntryReason::Missing, skipped[0].reason);
}

// The list is never one of its own segments, whether a line names it at
// the load or is appended later.
TEST_F(FollowTest, TheListItselfIsNeverASegment) {
    StartWith("DZMP\r\na.ts;\r\n", {{"a.ts", "A"}});
    Append(folder.File("rec.mzl"), "rec.mzl;\r\nb.ts;\r\n");
    Append(folder.File("b.ts"), "B");
    EXPECT_TRUE(follow->Refresh());
    EXPECT_EQ("AB", ReadAll());
    const std::vector<SegmentEntryReport> skipped = follow->TakeSkipped();
    ASSERT_EQ(1u, skipped.size());
    EXPECT_EQ(folder.File("rec.mzl"), skipped[0].path);
    EXPECT_EQ(EntryReason::ListItself, skipped[0].reason);
    // A load of the list as it is now knows which file the list is, so the
    // load leaves the line naming it out as well.
    FollowedRecording again(folder.File("rec.mzl"), kNeverIdle);
    SegmentList lines;
    LoadReport report;
    ASSERT_HR(S_OK, again.FirstEntries(&lines, &report));
    EXPECT_TRUE(report.listFile.SameFileAs(ReadOnlyFile::Open(folder.File("rec.mzl")).Key()));
}

TEST_F(FollowTest, ASingleFileTakesTheNextNumberOfItsSeries) {
    StartWith("", {{"rec.001.ts", "1"}}, "rec.001.ts");
    Append(folder.File("rec.002.ts"), "22");
    EXPECT_TRUE(follow->Refresh());
    Append(folder.File("rec.003.ts"), "3");
    EXPECT_TRUE(follow->Refresh());
    EXPECT_EQ("1223", ReadAll());
}

TEST_F(FollowTest, IdleEndsTheRecording) {
    Append(folder.File("a.ts"), "A");
    follow = std::make_unique<FollowedRecording>(folder.File("a.ts"), 0);
    LoadReport report;
    ASSERT_HR(S_OK, follow->FirstEntries(&list, &report));
    ASSERT_HR(S_OK, joiner.Build(list));
    ASSERT_HR(S_OK, follow->Start(joiner, list));
    follow->WaitBeyond(1, -1);
    EXPECT_TRUE(follow->Ended());
    EXPECT_EQ(1, follow->Length());
}

// The opens, by path, and the requests for an open file's facts that reach
// the platform while it lives: on network storage each is a round trip.
class StorageRequests {
public:
    StorageRequests() : statsBefore(fault::Plan().statRequests.load()) {
        fault::Plan().failOpen = [this](const std::string& path) {
            ++opens[path];
            return false;
        };
    }
    ~StorageRequests() { fault::Reset(); }
    StorageRequests(const StorageRequests&) = delete;
    StorageRequests& operator=(const StorageRequests&) = delete;
    long Stats() const { return fault::Plan().statRequests.load() - statsBefore; }

    std::map<std::string, int> opens;

private:
    long statsBefore;
};

// A follow opens each file once and asks each segment it looks at once a
// look: the load's opens are taken over as the load found them, the next
// of a series is taken with the open that found it, and a segment is
// frozen with the size its one look found.
TEST_F(FollowTest, AsksTheStorageOnceForEachFileAndLook) {
    Append(folder.File("a.ts"), "AA");
    Append(folder.File("b.ts"), "BB");
    Append(folder.File("rec.mzl"), "DZMP\r\na.ts;\r\nb.ts;\r\nc.ts;\r\n");
    follow = std::make_unique<FollowedRecording>(folder.File("rec.mzl"), kNeverIdle);
    LoadReport report;
    ASSERT_HR(S_OK, follow->FirstEntries(&list, &report));
    ASSERT_HR(S_OK, joiner.Build(list));
    {
        StorageRequests start;
        ASSERT_HR(S_OK, follow->Start(joiner, list));
        EXPECT_TRUE(start.opens.empty());
        EXPECT_EQ(0, start.Stats());
    }
    // The missing last entry is awaited: once there, it is opened once and
    // the segment before it asked once.
    Append(folder.File("c.ts"), "C");
    {
        StorageRequests take;
        EXPECT_TRUE(follow->Refresh());
        // The list is read for new lines at every look.
        EXPECT_EQ((std::map<std::string, int>{{folder.File("c.ts"), 1}, {folder.File("rec.mzl"), 1}}), take.opens);
        EXPECT_EQ(1, take.Stats());
    }
    EXPECT_EQ("AABBC", ReadAll());

    follow = std::make_unique<FollowedRecording>(folder.File("s.001.ts"), kNeverIdle);
    Append(folder.File("s.001.ts"), "1");
    ASSERT_HR(S_OK, follow->FirstEntries(&list, &report));
    ASSERT_HR(S_OK, joiner.Build(list));
    ASSERT_HR(S_OK, follow->Start(joiner, list));
    Append(folder.File("s.002.ts"), "22");
    {
        StorageRequests take;
        EXPECT_TRUE(follow->Refresh());
        EXPECT_EQ((std::map<std::string, int>{{folder.File("s.002.ts"), 1}}), take.opens);
        EXPECT_EQ(1, take.Stats());
    }
    Append(folder.File("s.002.ts"), "2");
    {
        // A look with nothing new: the next number tried, the last segment asked.
        StorageRequests look;
        EXPECT_TRUE(follow->Refresh());
        EXPECT_EQ((std::map<std::string, int>{{folder.File("s.003.ts"), 1}}), look.opens);
        EXPECT_EQ(1, look.Stats());
    }
    EXPECT_EQ("1222", ReadAll());
}

bool ReadsSound(const FollowedRecording& recording) {
    uint8_t byte = 0;
    uint32_t got = 0;
    ReadFailure failure;
    return SUCCEEDED(recording.ReadAt(0, &byte, 1, &got, &failure)) && !failure.Failed();
}

// What the recorder does to a finished segment, and the cause its reads then fail with.
TEST_F(FollowTest, AChangedSegmentFailsItsReadsWithTheCause) {
    struct Case {
        const char* name;
        void (*change)(const std::string& path);
        FileCause cause;
    };
    const Case cases[] = {
        {"deleted", [](const std::string& p) { std::remove(p.c_str()); }, FileCause::Deleted},
        {"cut", [](const std::string& p) { std::ofstream(p, std::ios::binary) << "A"; }, FileCause::Shortened},
        {"rewritten in place",
         [](const std::string& p) { std::fstream(p, std::ios::binary | std::ios::in | std::ios::out) << "XXXX"; },
         FileCause::Rewritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder own;
        Append(own.File("a.ts"), "AAAA");
        Append(own.File("b.ts"), "BB");
        Append(own.File("rec.mzl"), "DZMP\r\na.ts;\r\nb.ts;\r\n");
        FollowedRecording recording(own.File("rec.mzl"), kNeverIdle);
        SegmentList entries;
        LoadReport report;
        MpegSegmentJoiner loaded;
        ASSERT_HR(S_OK, recording.FirstEntries(&entries, &report));
        ASSERT_HR(S_OK, loaded.Build(entries));
        ASSERT_HR(S_OK, recording.Start(loaded, entries));
        loaded.Close();
        c.change(own.File("a.ts"));
        // Coarse modification times: the rewrite is made again until the time has moved on.
        for (int i = 0; c.cause == FileCause::Rewritten && i < 100 && ReadsSound(recording); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            c.change(own.File("a.ts"));
        }
        std::string bytes(6, '\0');
        uint32_t got = 99;
        ReadFailure failure;
        EXPECT_HR(E_FAIL, recording.ReadAt(0, &bytes[0], 6, &got, &failure));
        EXPECT_EQ(0u, got);
        EXPECT_EQ(0, failure.segment);
        EXPECT_EQ(c.cause, failure.error.cause);
        // The other segment still reads.
        EXPECT_HR(S_OK, recording.ReadAt(4, &bytes[0], 2, &got, &failure));
        EXPECT_EQ("BB", bytes.substr(0, got));
    }
}

// A reader on another thread reads up to the live end while segments grow
// and are added: every byte it gets is the recording's, in order.
TEST_F(FollowTest, ReadersGoOnBesideTheFollower) {
    StartWith("DZMP\r\ns0.ts;\r\n", {{"s0.ts", std::string(100, 'a')}});
    std::string expected(100, 'a');
    std::string seen;
    std::thread reader([&] {
        std::string chunk(64, '\0');
        while (!follow->Ended() || static_cast<int64_t>(seen.size()) < follow->Length()) {
            uint32_t got = 0;
            ReadFailure failure;
            ASSERT_HR(S_OK, follow->ReadAt(static_cast<int64_t>(seen.size()), &chunk[0], 64, &got, &failure));
            ASSERT_FALSE(failure.Failed());
            seen.append(chunk, 0, got);
            if (got == 0) std::this_thread::yield();
        }
    });
    for (int round = 1; round <= 40; ++round) {
        const std::string piece(37, static_cast<char>('a' + round % 26));
        const std::string segment = "s" + std::to_string(round / 8) + ".ts";
        if (round % 8 == 0) {
            Append(folder.File(segment), piece);
            Append(folder.File("rec.mzl"), segment + ";\r\n");
        } else {
            Append(folder.File(segment), piece);
        }
        expected += piece;
        follow->Refresh();
    }
    follow->End();
    follow->Refresh();
    reader.join();
    EXPECT_EQ(expected, seen);
}

TEST(NextInSeries, CountsOnTheLastNumberOfTheName) {
    const std::pair<const char*, const char*> cases[] = {
        {"clip.001.ts", "clip.002.ts"},
        {"/r/00099.MTS", "/r/00100.MTS"},
        {"take9.ts", "take10.ts"},
        {"d1/rec.ts", ""},
        {"cap 2\\a.ts", ""},
        {"12", "13"},
        {"rec1.part", "rec2.part"},
        {"v2/x.3", "v2/x.4"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, NextInSeries(c.first)) << c.first;
}

}  // namespace
}  // namespace qm
