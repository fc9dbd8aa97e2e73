/*
 * Joins four small pattern files through MpegSegmentJoiner and checks that Seek, Read, Available,
 * Locate and SegmentInfo agree on one virtual file. The fixture keeps the same bytes in memory, so
 * a virtual offset is also an index into that copy. Build has to come before the calls that expect
 * data, and it leaves the position at the start. Injected faults outlive the call that sets them,
 * so the fixture resets them before and after a test.
 */
#include "joiners/MpegSegmentJoiner.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/FaultInjection.h"
#include "joiners/JoinerFaults.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

using test::PatternByte;
using test::TempFolder;
using test::WritePatternFile;

// Four segments of 100, 0, 50 and 30 bytes: virtual file of 180 bytes, with
// the empty one between the first and the third.
class MpegJoinerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fault::Reset();
        const int64_t sizes[] = {100, 0, 50, 30};
        for (uint32_t i = 0; i < 4; ++i) {
            std::string path = folder.File("seg" + std::to_string(i) + ".mpg");
            ASSERT_TRUE(WritePatternFile(path, sizes[i], i + 1));
            paths.push_back(path);
            for (int64_t k = 0; k < sizes[i]; ++k) expected.push_back(PatternByte(k, i + 1));
        }
    }
    void TearDown() override { fault::Reset(); }

    // Reads count bytes at offset and checks them against the concatenation.
    void ExpectRead(int64_t offset, uint32_t count, uint32_t wantDelivered) {
        ASSERT_HR(S_OK, joiner.Seek(offset));
        // One byte more than is asked for, preset to 0xEE, so a write beyond the delivered bytes
        // shows. The odd start value of delivered likewise exposes a Read that does not set it.
        std::vector<uint8_t> buffer(count + 1, 0xEE);
        uint32_t delivered = 12345;
        ASSERT_HR(S_OK, joiner.Read(buffer.data(), count, &delivered));
        ASSERT_EQ(wantDelivered, delivered);
        for (uint32_t k = 0; k < delivered; ++k)
            ASSERT_EQ(expected[offset + k], buffer[k]) << "virtual offset " << offset + k;
        EXPECT_EQ(0xEE, buffer[delivered]) << "wrote past what it delivered";
        // The position moves by what was delivered, not by what was asked: 1000 bytes asked at 120
        // deliver 60 and leave 180 - 120 - 60 = 0.
        EXPECT_EQ(joiner.TotalLength() - offset - delivered, joiner.Available());
    }

    TempFolder folder;
    SegmentList paths;
    std::vector<uint8_t> expected;
    MpegSegmentJoiner joiner;
};

TEST_F(MpegJoinerTest, BuildLaysOutTheConcatenation) {
    ASSERT_HR(S_OK, joiner.Build(paths));
    EXPECT_EQ(180, joiner.TotalLength());
    EXPECT_EQ(180, joiner.Available());
    ASSERT_EQ(4, joiner.SegmentCount());
    // Each start is the sum of the sizes before it, so the empty segment and the one after it
    // share 100, and the last begins at 100 + 0 + 50 = 150.
    const int64_t starts[] = {0, 100, 100, 150};
    for (int i = 0; i < 4; ++i) {
        int listIndex = -1;
        int64_t size = -1, start = -1;
        ASSERT_TRUE(joiner.SegmentInfo(i, &listIndex, &size, &start));
        EXPECT_EQ(i, listIndex);
        EXPECT_EQ(starts[i], start);
    }
    EXPECT_FALSE(joiner.SegmentInfo(4, nullptr, nullptr, nullptr));
}

struct LocateCase {
    int64_t offset;
    int segment;
    int64_t offsetInSegment;
    int64_t bytesLeft;
};

TEST_F(MpegJoinerTest, LocateMapsOffsetsToSegments) {
    ASSERT_HR(S_OK, joiner.Build(paths));
    const LocateCase cases[] = {
        {0, 0, 0, 100},  {99, 0, 99, 1},  // the first file
        {100, 2, 0, 50},                  // a boundary: the later segment, never the empty one
        {149, 2, 49, 1}, {150, 3, 0, 30},  {179, 3, 29, 1},
        {180, 3, 30, 0}, {5000, 3, 30, 0},  // at and past the end: the last one, nothing left
    };
    for (const LocateCase& c : cases) {
        // No case expects -2, so an output that Locate leaves untouched fails the comparison.
        int segment = -2;
        int64_t offsetInSegment = -2, bytesLeft = -2;
        joiner.Locate(c.offset, &segment, &offsetInSegment, &bytesLeft);
        EXPECT_EQ(c.segment, segment) << "offset " << c.offset;
        EXPECT_EQ(c.offsetInSegment, offsetInSegment) << "offset " << c.offset;
        EXPECT_EQ(c.bytesLeft, bytesLeft) << "offset " << c.offset;
    }
}

struct ReadCase {
    int64_t offset;
    uint32_t count;
    uint32_t delivered;
};

TEST_F(MpegJoinerTest, ReadsDeliverTheConcatenatedBytes) {
    ASSERT_HR(S_OK, joiner.Build(paths));
    const ReadCase cases[] = {
        {0, 10, 10},     {80, 60, 60},   // across the boundary and the empty segment
        {90, 80, 80},    {0, 180, 180},  // across three files
        {120, 1000, 60}, {179, 2, 1},    // cut at the end
        {180, 10, 0},    {100, 0, 0},    // at the end; nothing asked
        {100, 50, 50},   {99, 1, 1},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " count " + std::to_string(c.count));
        ExpectRead(c.offset, c.count, c.delivered);
    }
}

// There is no Seek, so this relies on Build leaving the position at 0. The chunks of 7 at offsets
// 98 and 147 cross file boundaries. After 25 full chunks and one of 5 bytes, a successful read of
// 0 bytes ends the loop.
TEST_F(MpegJoinerTest, SuccessiveReadsAdvanceThePosition) {
    ASSERT_HR(S_OK, joiner.Build(paths));
    std::vector<uint8_t> all;
    uint8_t chunk[7];
    uint32_t delivered = 0;
    do {
        ASSERT_HR(S_OK, joiner.Read(chunk, sizeof chunk, &delivered));
        all.insert(all.end(), chunk, chunk + delivered);
    } while (delivered > 0);
    EXPECT_EQ(expected, all);
    EXPECT_EQ(0, joiner.Available());
}

TEST_F(MpegJoinerTest, SeekPastTheEndStopsAtTheEnd) {
    ASSERT_HR(S_OK, joiner.Build(paths));
    EXPECT_HR(S_OK, joiner.Seek(1000));
    EXPECT_EQ(0, joiner.Available());
    // A refused Seek must leave the position alone; had it gone back to the start, Available would
    // be 180.
    EXPECT_HR(E_INVALIDARG, joiner.Seek(-1));
    EXPECT_EQ(0, joiner.Available());
    uint32_t delivered = 1;
    uint8_t byte;
    EXPECT_HR(S_OK, joiner.Read(&byte, 1, &delivered));
    EXPECT_EQ(0u, delivered);
}

// A case spoils a copy of the list or sets a fault, and Build must still succeed with the other
// three segments. Losing the first leaves 180 - 100 = 80 bytes, losing the third 180 - 50 = 130.
TEST_F(MpegJoinerTest, UnusablePathsAreLeftOut) {
    struct Case {
        const char* name;
        std::function<void(SegmentList&)> spoil;
        int64_t total;
        int count;
    };
    const Case cases[] = {
        {"first missing", [&](SegmentList& l) { l[0] = folder.File("nothing.mpg"); }, 80, 3},
        {"folder", [&](SegmentList& l) { l[2] = folder.Path(); }, 130, 3},
        {"cannot open",
         [&](SegmentList& l) {
             // The path is captured by value because the plan keeps the function after this call
             // returns, when a reference to the local would dangle.
             std::string bad = l[2];
             fault::Plan().failOpen = [bad](const std::string& p) { return p == bad; };
         },
         130, 3},
        {"cannot position", [&](SegmentList&) { fault::Plan().failSeeks = 1; }, 80, 3},
        {"no memory for the segment", [&](SegmentList&) { fault::Joiners().failSegments = 1; }, 80, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentList list = paths;
        c.spoil(list);
        MpegSegmentJoiner j;
        ASSERT_HR(S_OK, j.Build(list));
        // Both resets come before the checks, so the faults act on Build alone; TearDown itself
        // calls only fault::Reset.
        fault::Reset();
        fault::ResetJoiners();
        EXPECT_EQ(c.total, j.TotalLength());
        EXPECT_EQ(c.count, j.SegmentCount());
        int64_t start = -1;
        ASSERT_TRUE(j.SegmentInfo(0, nullptr, nullptr, &start));
        EXPECT_EQ(0, start);
    }
}

TEST_F(MpegJoinerTest, NoUsableSegmentRefusesBuildAndReads) {
    MpegSegmentJoiner never;  // no Build at all
    MpegSegmentJoiner failed;
    EXPECT_HR(E_INVALIDARG, failed.Build({folder.File("a"), folder.File("b")}));
    MpegSegmentJoiner empty;
    EXPECT_HR(E_INVALIDARG, empty.Build({}));
    for (MpegSegmentJoiner* j : {&never, &failed, &empty}) {
        EXPECT_EQ(0, j->TotalLength());
        EXPECT_EQ(0, j->SegmentCount());
        uint8_t byte = 0;
        uint32_t delivered = 7;
        // Without segments Read fails, unlike a read at the end of a built joiner, which gives
        // S_OK. In both cases delivered must be set to 0.
        EXPECT_HR(E_FAIL, j->Read(&byte, 1, &delivered));
        EXPECT_EQ(0u, delivered);
        EXPECT_HR(S_OK, j->Seek(10));
        EXPECT_EQ(0, j->Available());
        int segment;
        int64_t offsetInSegment, bytesLeft;
        j->Locate(0, &segment, &offsetInSegment, &bytesLeft);
        EXPECT_EQ(-1, segment);
        EXPECT_EQ(0, bytesLeft);
    }
}

TEST_F(MpegJoinerTest, AFailedRebuildDropsTheEarlierSegments) {
    ASSERT_HR(S_OK, joiner.Build(paths));
    // Moving to 50 makes a stale position visible: the last Build joins 50 bytes, and Available
    // would be 0 there if the position had survived.
    ASSERT_HR(S_OK, joiner.Seek(50));
    EXPECT_HR(E_INVALIDARG, joiner.Build({folder.File("missing")}));
    EXPECT_EQ(0, joiner.TotalLength());
    EXPECT_EQ(0, joiner.Available());
    ASSERT_HR(S_OK, joiner.Build({paths[2]}));
    EXPECT_EQ(50, joiner.TotalLength());
    EXPECT_EQ(50, joiner.Available());
}

TEST_F(MpegJoinerTest, MoreThanTheTableHoldsKeepsTheFirstThousand) {
    // The first entry is 100 bytes long and the others 30, so 1000 kept segments make 100 + 30 *
    // 999 = 30070 bytes. Build drops the five extra entries and still returns S_OK.
    SegmentList many(SegmentJoiner::kMaxSegments + 5, paths[3]);
    many[0] = paths[0];
    ASSERT_HR(S_OK, joiner.Build(many));
    EXPECT_EQ(SegmentJoiner::kMaxSegments, joiner.SegmentCount());
    EXPECT_EQ(100 + 30 * (SegmentJoiner::kMaxSegments - 1), joiner.TotalLength());
    // The last byte is the last byte of the 1000th segment.
    ASSERT_HR(S_OK, joiner.Seek(joiner.TotalLength() - 1));
    uint8_t byte = 0;
    uint32_t delivered = 0;
    ASSERT_HR(S_OK, joiner.Read(&byte, 4, &delivered));
    EXPECT_EQ(1u, delivered);
    EXPECT_EQ(PatternByte(29, 4), byte);
}

// A segment that delivers less than it held at Build time must not shift the
// bytes that follow it to the wrong virtual offsets.
TEST_F(MpegJoinerTest, AShortSegmentReadEndsTheReadWhereTheBytesStop) {
    ASSERT_HR(S_OK, joiner.Build(paths));
    // The read wants 20 bytes from the first segment and 40 from the third, but gets 10. It must
    // stop at virtual offset 90 and not fill up from the next file.
    fault::Plan().readLimit = 10;
    ExpectRead(80, 60, 10);
    fault::Reset();
    // A failed read in the file still comes back as S_OK, with 0 bytes and the position left at
    // 80.
    fault::Plan().failReads = 1;
    ExpectRead(80, 60, 0);
    fault::Reset();
    // The next read carries on from the right place.
    ExpectRead(80, 60, 60);
    uint32_t delivered = 0;
    EXPECT_HR(E_POINTER, joiner.Read(nullptr, 1, nullptr));
    EXPECT_HR(E_POINTER, joiner.Read(nullptr, 1, &delivered));
}

}  // namespace
}  // namespace qm
