/*
 * Arms planned faults on a small pattern file and checks which read, seek, size query or open each
 * one hits. The plan is state shared with the file operations, so a Reset comes before arming and
 * another before the last open, which must succeed.
 */
#include "platform/FaultInjection.h"

#include <gtest/gtest.h>

#include "platform/ReadOnlyFile.h"
#include "tests/support/TempFolder.h"

namespace qm::test {

// The hooks order their faults as the robustness tests rely on: untouched
// operations first, then the failures, then the standing read limit.
TEST(FaultInjection, PassesThenFailsThenLimitsInOrder) {
    TempFolder folder;
    const std::string path = folder.File("f.bin");
    ASSERT_TRUE(WritePatternFile(path, 100, 3));
    fault::Reset();
    auto& plan = fault::Plan();
    // The closing comparisons come after a second Reset, so these counts have to survive it.
    const long readsBefore = plan.readFaults, shortBefore = plan.shortReads;
    const long seeksBefore = plan.seekFaults, sizesBefore = plan.sizeFaults, opensBefore = plan.openFaults;

    ReadOnlyFile file = ReadOnlyFile::Open(path);
    ASSERT_TRUE(file.IsOpen());
    uint8_t buffer[40];
    plan.passReads = 1;
    plan.failReads = 1;
    plan.readLimit = 7;
    EXPECT_EQ(file.Read(buffer, 10).Value(), 10u);  // passed
    const FileResult<uint32_t> failed = file.Read(buffer, 10);
    EXPECT_FALSE(failed.Ok());
    EXPECT_EQ(failed.Error().cause, FileCause::IoError);
    EXPECT_EQ(file.Read(buffer, 10).Value(), 7u);  // limited
    // The passed read took bytes 0 to 9, so starting at 10 shows the failed read left the position
    // alone.
    EXPECT_EQ(buffer[0], PatternByte(10, 3));
    // Five is below the limit of 7: the read is whole and shortReads stays at one.
    EXPECT_EQ(file.Read(buffer, 5).Value(), 5u);  // under the limit

    plan.passSeeks = 1;
    plan.failSeeks = 1;
    EXPECT_TRUE(file.SeekTo(0));
    EXPECT_FALSE(file.SeekTo(0));
    EXPECT_TRUE(file.SeekTo(0));

    plan.failSizes = 1;
    const FileResult<FileStat> unsized = file.Stat();
    EXPECT_FALSE(unsized.Ok());
    EXPECT_EQ(unsized.Error().cause, FileCause::IoError);
    EXPECT_EQ(file.Stat().Value().size, 100);

    // Unlike the counted faults, this one picks its opens by path.
    plan.failOpen = [](const std::string& p) { return p.find("f.bin") != std::string::npos; };
    EXPECT_FALSE(ReadOnlyFile::Open(path).IsOpen());
    fault::Reset();
    EXPECT_TRUE(ReadOnlyFile::Open(path).IsOpen());

    EXPECT_EQ(plan.readFaults - readsBefore, 1);
    EXPECT_EQ(plan.shortReads - shortBefore, 1);
    EXPECT_EQ(plan.seekFaults - seeksBefore, 1);
    EXPECT_EQ(plan.sizeFaults - sizesBefore, 1);
    EXPECT_EQ(plan.openFaults - opensBefore, 1);
}

}  // namespace qm::test
