// A segment source asked to follow: the reader's length and reads as the
// recording grows, through the engine the filter's pin serves from.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/AsyncIoEngine.h"
#include "core/SegmentSourceCore.h"
#include "tests/fixtures/DvAviWriter.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

using Bytes = std::vector<uint8_t>;
using FollowState = SegmentSourceCore::FollowState;

void Append(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void AppendText(const std::string& path, const std::string& text) { Append(path, Bytes(text.begin(), text.end())); }

class FollowedSourceTest : public ::testing::Test {
protected:
    // Writes bytes to a segment and to what the whole recording should be.
    void Record(const std::string& name, const Bytes& bytes) {
        Append(folder.File(name), bytes);
        recorded.insert(recorded.end(), bytes.begin(), bytes.end());
    }
    void ExpectLength(HRESULT expected, int64_t length) {
        LONGLONG total = 0, available = 0;
        EXPECT_HR(expected, engine.Length(&total, &available));
        EXPECT_EQ(length, total);
        EXPECT_EQ(length, available);
    }
    // A read from position to the end recorded so far, whole.
    void ExpectServesFrom(int64_t position) {
        Bytes got(recorded.size() - static_cast<size_t>(position));
        EXPECT_HR(S_OK, engine.SyncRead(position, static_cast<LONG>(got.size()), got.data()));
        EXPECT_EQ(Bytes(recorded.begin() + position, recorded.end()), got);
    }

    test::TempFolder folder;
    SegmentSourceCore core;
    AsyncIoEngine engine{core.Stream()};
    Bytes recorded;
};

// A followed load reports the stream's facts a snapshot load finds in its
// bytes: they are read before the follower takes the segments over.
TEST_F(FollowedSourceTest, AFollowedLoadReportsTheStreamsFacts) {
    // An MPEG-1 video sequence header: 176x144 at 25 frames a second.
    Bytes video = {0, 0, 1, 0xB3, 0x0B, 0x00, 0x90, 0x13, 0xFF, 0xFF, 0xE0, 0x00};
    const Bytes rest = test::PatternBytes(4000, 5);
    video.insert(video.end(), rest.begin(), rest.end());
    Record("a.m1v", video);
    AppendText(folder.File("rec.mzl"), "DZMP\r\na.m1v;\r\n");
    SegmentSourceCore snapshot;
    snapshot.SetFollowing(SegmentSourceCore::FollowChoice::Snapshot);
    ASSERT_HR(S_OK, snapshot.LoadNamedList(L"rec.mzl", folder.File("rec.mzl")));
    core.SetFollowing(SegmentSourceCore::FollowChoice::Follow);
    ASSERT_HR(S_OK, core.LoadNamedList(L"rec.mzl", folder.File("rec.mzl")));
    ASSERT_EQ(FollowState::Growing, core.Following());
    const StreamFacts still = snapshot.LastReport().stream, followed = core.LastReport().stream;
    EXPECT_EQ(176u, still.width);
    EXPECT_EQ(144u, still.height);
    EXPECT_EQ(still.width, followed.width);
    EXPECT_EQ(still.height, followed.height);
    EXPECT_EQ(still.rateNumerator, followed.rateNumerator);
    EXPECT_EQ(still.rateDenominator, followed.rateDenominator);
    ExpectServesFrom(0);
    core.EndFollowing();
}

TEST_F(FollowedSourceTest, AListGrowsWithItsLastSegmentAndItsNewLinesUntilEnded) {
    Record("a.mpg", test::ProgramStreamBytes(3000, 1));
    AppendText(folder.File("rec.mzl"), "DZMP\r\na.mpg;\r\n");
    core.SetFollowing(SegmentSourceCore::FollowChoice::Follow);
    ASSERT_HR(S_OK, core.LoadNamedList(L"rec.mzl", folder.File("rec.mzl")));
    EXPECT_EQ(FollowState::Growing, core.Following());
    ExpectLength(VFW_S_ESTIMATED, 3000);

    Record("a.mpg", test::ProgramStreamBytes(500, 2));
    ExpectLength(VFW_S_ESTIMATED, 3500);
    // The next segment is taken once its line is whole.
    Record("b.mpg", test::ProgramStreamBytes(1200, 3));
    AppendText(folder.File("rec.mzl"), "b.m");
    ExpectLength(VFW_S_ESTIMATED, 3500);
    AppendText(folder.File("rec.mzl"), "pg;\r\n");
    ExpectLength(VFW_S_ESTIMATED, 4700);
    ExpectServesFrom(0);

    // Past what is recorded the read waits its while, then delivers what is there.
    Bytes tail(300);
    EXPECT_HR(S_FALSE, engine.SyncRead(4600, 300, tail.data()));
    EXPECT_EQ(Bytes(recorded.end() - 100, recorded.end()), Bytes(tail.begin(), tail.begin() + 100));

    Record("b.mpg", test::ProgramStreamBytes(800, 4));
    core.EndFollowing();
    ExpectLength(S_OK, 5500);
    EXPECT_EQ(FollowState::Ended, core.Following());
    ExpectServesFrom(4000);
    // Ended, its end is final: a read there finds it at once.
    Record("b.mpg", test::ProgramStreamBytes(100, 5));
    LONG actual = -1;
    EXPECT_HR(S_OK, engine.SyncReadAligned(5500, 100, tail.data(), &actual, nullptr));
    EXPECT_EQ(0, actual);
    ExpectLength(S_OK, 5500);
}

TEST_F(FollowedSourceTest, TheLengthAndTheEndAreAnsweredWhileAReadWaitsForBytes) {
    Record("a.mpg", test::ProgramStreamBytes(3000, 1));
    core.SetFollowing(SegmentSourceCore::FollowChoice::Follow);
    ASSERT_HR(S_OK, core.LoadSegmentList(SegmentList{folder.File("a.mpg")}));
    HRESULT waited = E_FAIL;
    Bytes past(100);
    std::thread reader([&] { waited = engine.SyncRead(3000, 100, past.data()); });
    LONGLONG total = 0;
    EXPECT_TRUE(SUCCEEDED(engine.Length(&total, nullptr)));
    EXPECT_EQ(3000, total);
    EXPECT_NE(FollowState::NotFollowed, core.Following());
    core.EndFollowing();
    reader.join();
    // Whether the read began before the end or after it, it found nothing more.
    EXPECT_HR(S_FALSE, waited);
    ExpectLength(S_OK, 3000);
}

TEST_F(FollowedSourceTest, APathListFollowsItsLastFileAndTheNextOfItsSeries) {
    Record("take01.mpg", test::ProgramStreamBytes(2000, 1));
    core.SetFollowing(SegmentSourceCore::FollowChoice::Follow);
    ASSERT_HR(S_OK, core.LoadSegmentList(SegmentList{folder.File("take01.mpg")}));
    ExpectLength(VFW_S_ESTIMATED, 2000);
    Record("take02.mpg", test::ProgramStreamBytes(700, 2));
    ExpectLength(VFW_S_ESTIMATED, 2700);
    ExpectServesFrom(1500);
}

TEST_F(FollowedSourceTest, WithoutFollowingOrForAnAviRecordingTheLoadIsASnapshot) {
    Record("a.mpg", test::ProgramStreamBytes(3000, 1));
    test::PatternDvFrames frames(test::DvSystem::Pal);
    test::DvSegmentRecipe recipe;
    recipe.frames = 2;
    ASSERT_TRUE(test::WriteDvAviSegment(folder.File("take.avi"), recipe, frames, 0));

    struct Case {
        SegmentSourceCore::FollowChoice choice;
        std::string file;
    };
    // The setting is off where there is no registry.
    const Case cases[] = {{SegmentSourceCore::FollowChoice::Setting, "a.mpg"},
                          {SegmentSourceCore::FollowChoice::Snapshot, "a.mpg"},
                          {SegmentSourceCore::FollowChoice::Follow, "take.avi"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        core.SetFollowing(c.choice);
        ASSERT_HR(S_OK, core.LoadSegmentList(SegmentList{folder.File(c.file)}));
        EXPECT_EQ(FollowState::NotFollowed, core.Following());
        LONGLONG before = 0;
        EXPECT_HR(S_OK, engine.Length(&before, nullptr));
        Append(folder.File(c.file), test::ProgramStreamBytes(100, 9));
        LONGLONG after = 0;
        EXPECT_HR(S_OK, engine.Length(&after, nullptr));
        EXPECT_EQ(before, after);
    }
}

}  // namespace
}  // namespace qm
