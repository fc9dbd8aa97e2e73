/*
 * Checks how one file is opened, sized, positioned and read, first as a whole and then through a
 * window onto part of it. The tests share a file of 1000 pattern bytes computed from their
 * offsets, so a read also shows where it started. The window cases run as a table through
 * WindowTest, which builds on the same fixture.
 */
#include "joiners/SegmentFile.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/FaultInjection.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

using test::PatternByte;
using test::TempFolder;
using test::WritePatternFile;

constexpr uint32_t kSeed = 7;

class SegmentFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fault::Reset();
        path = folder.File("seg.bin");
        ASSERT_TRUE(WritePatternFile(path, 1000, kSeed));
    }
    void TearDown() override { fault::Reset(); }

    TempFolder folder;
    std::string path;
};

TEST_F(SegmentFileTest, OpenSizesWholeFileAndReadsFromStart) {
    SegmentFile file;
    ASSERT_HR(S_OK, file.Open(ReadOnlyFile::Open(path)));
    EXPECT_EQ(1000, file.size);
    uint8_t bytes[4] = {};
    ASSERT_EQ(4u, file.ReadBytes(bytes, 4));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PatternByte(i, kSeed), bytes[i]);
}

TEST_F(SegmentFileTest, SeekToThenReadAndEndOfFile) {
    SegmentFile file;
    ASSERT_HR(S_OK, file.Open(ReadOnlyFile::Open(path)));
    ASSERT_HR(S_OK, file.SeekTo(998));
    uint8_t bytes[8] = {};
    // 8 bytes are asked with 2 left: the short count is the normal end, and the next read gives 0.
    ASSERT_EQ(2u, file.ReadBytes(bytes, 8));
    EXPECT_EQ(PatternByte(998, kSeed), bytes[0]);
    EXPECT_EQ(PatternByte(999, kSeed), bytes[1]);
    EXPECT_EQ(0u, file.ReadBytes(bytes, 8));
}

TEST_F(SegmentFileTest, FailuresAreReportedAsTheirCodes) {
    // ReadBytes returns 0 for an unopened file, for a failed read and at the end of the file, so
    // the count alone cannot tell these apart.
    SegmentFile unopened;
    uint8_t byte = 0;
    EXPECT_EQ(0u, unopened.ReadBytes(&byte, 1));
    // An unopened handle cannot be sized: the segment is refused.
    EXPECT_HR(S_FALSE, unopened.Open(ReadOnlyFile()));

    SegmentFile file;
    // The count of 1 is used up by Open, so the fault has to be set again for SeekTo.
    fault::Plan().failSeeks = 1;
    EXPECT_HR(STG_E_INVALIDPOINTER, file.Open(ReadOnlyFile::Open(path)));
    // The handle was kept despite the failure, and works once the fault is gone.
    EXPECT_TRUE(file.handle.IsOpen());
    fault::Plan().failSeeks = 1;
    EXPECT_HR(STG_E_INVALIDPOINTER, file.SeekTo(5));
    fault::Plan().failReads = 1;
    EXPECT_EQ(0u, file.ReadBytes(&byte, 1));
}

// start and length go in, and OpenWindow writes length back. A length of 0, or one that is too
// long, means the rest of the file: 1000 - 100 = 900.
struct WindowCase {
    const char* name;
    int64_t start;
    int64_t length;
    HRESULT result;
    int64_t size;           // the window's size afterwards
    int64_t lengthWritten;  // what the length pointer holds afterwards
};

class WindowTest : public SegmentFileTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowTest, MapsTheWindowAndWritesBackTheLength) {
    const WindowCase& c = GetParam();
    WindowedSegmentFile file;
    int64_t start = c.start;
    int64_t length = c.length;
    EXPECT_HR(c.result, file.OpenWindow(ReadOnlyFile::Open(path), &start, &length));
    EXPECT_EQ(c.size, file.size);
    EXPECT_EQ(c.lengthWritten, length);
    EXPECT_GE(file.size, 0);
    // A window starting exactly at the end is valid but empty, so there is no byte to check.
    if (c.result != S_OK || c.size == 0) return;
    // The first byte read is the window's first byte; SeekInWindow is window-relative.
    uint8_t byte = 0;
    ASSERT_EQ(1u, file.ReadBytes(&byte, 1));
    EXPECT_EQ(PatternByte(c.start, kSeed), byte);
    // In the first case this is window offset 199, which is file offset 100 + 199 = 299.
    ASSERT_HR(S_OK, file.SeekInWindow(c.size - 1));
    ASSERT_EQ(1u, file.ReadBytes(&byte, 1));
    EXPECT_EQ(PatternByte(c.start + c.size - 1, kSeed), byte);
}

// A start at 1000 is accepted, while 1500 is refused with S_FALSE. SUCCEEDED counts that code as
// success, so a caller has to compare with S_OK.
INSTANTIATE_TEST_SUITE_P(Windows, WindowTest,
                         ::testing::Values(WindowCase{"exact", 100, 200, S_OK, 200, 200},
                                           WindowCase{"zeroLengthMapsRest", 100, 0, S_OK, 900, 900},
                                           WindowCase{"tooLongMapsRest", 100, 5000, S_OK, 900, 900},
                                           WindowCase{"wholeRest", 100, 900, S_OK, 900, 900},
                                           WindowCase{"startAtEnd", 1000, 0, S_OK, 0, 0},
                                           WindowCase{"startBeyondEnd", 1500, 10, S_FALSE, 0, 0},
                                           WindowCase{"startBeyondEndNoLength", 1500, 0, S_FALSE, 0, 0}),
                         [](const ::testing::TestParamInfo<WindowCase>& test) { return std::string(test.param.name); });

TEST_F(SegmentFileTest, OpenWindowWithNullPointersIsRefused) {
    WindowedSegmentFile file;
    int64_t value = 0;
    EXPECT_HR(E_POINTER, file.OpenWindow(ReadOnlyFile::Open(path), nullptr, &value));
    EXPECT_HR(E_POINTER, file.OpenWindow(ReadOnlyFile::Open(path), &value, nullptr));
}

}  // namespace
}  // namespace qm
