/*
 * Reads through an AviSegmentJoiner and compares what arrives with a model of the same joined
 * file, byte for byte. The fixture crafts three segment files, builds the joiner from them and
 * then computes the model from the same paths, so both describe one layout: header, index, then
 * each segment's data window in turn. Tests take their offsets from the model, so they aim at the
 * borders between those regions. The joiner keeps a read position, so a check of what is available
 * depends on the seek or read before it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/joiners/AviJoinerTesting.h"
#include "tests/support/HresultAssertions.h"

namespace qm::test {
namespace {

// Three segments with every byte of their windows written: two chunks, one, none.
class AviJoinerReadTest : public AviJoinerTest {
protected:
    void SetUp() override {
        AviJoinerTest::SetUp();
        const struct {
            int64_t size;
            std::vector<int64_t> chunks;
        } layouts[] = {{0x30000, {0x8000, 0x20000}}, {0x20000, {0x8000}}, {0x28000, {}}};
        uint32_t seed = 0;
        // The seed rises to 1, 2 and 3, giving each file its own name and its own byte pattern.
        // Bytes taken from the wrong segment would therefore show as a mismatch.
        for (const auto& layout : layouts) {
            CraftedAviSegment s;
            s.fileSize = layout.size;
            s.chunkOffsets = layout.chunks;
            s.patternBytes = layout.size;
            s.seed = ++seed;
            paths.push_back(Craft("seg" + std::to_string(seed) + ".avi", s));
        }
        ASSERT_HR(S_OK, joiner.Build(paths));
        expected = ExpectAviFile(paths);
        // The offsets in the tests come from the model, so they mean nothing unless the joiner
        // agrees on the length. A fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(expected.totalLength, joiner.TotalLength());
    }

    std::vector<std::string> paths;
    AviSegmentJoiner joiner;
    ExpectedAviFile expected;
};

using Where = std::function<int64_t(const ExpectedAviFile&)>;

// Offset and count are functions because the table of cases is built before any fixture exists,
// while window starts and the total are known once SetUp has computed the model.
struct ReadCase {
    const char* name;
    Where offset;
    Where count;
};

// The fixture already derives from the gtest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in that base a second time.
class AviJoinerReadCaseTest : public AviJoinerReadTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(AviJoinerReadCaseTest, DeliversTheVirtualBytesAndAdvances) {
    const int64_t offset = GetParam().offset(expected);
    const int64_t count = GetParam().count(expected);
    const std::vector<uint8_t> want = expected.Bytes(offset, count);
    const std::vector<uint8_t> got = ReadAt(joiner, offset, count);
    EXPECT_EQ(want.size(), got.size());
    EXPECT_TRUE(want == got);
    // The position must move by what arrived, not by what was asked: MoreThanIsLeft asks for 64
    // bytes with 8 left, and 0 must remain.
    EXPECT_EQ(expected.totalLength - offset - static_cast<int64_t>(got.size()), joiner.Available());
}

Where At(int64_t v) {
    return [v](const ExpectedAviFile&) { return v; };
}

// Most cases straddle a border by a few bytes. HeaderIntoIndex reads 0x7ff8 to 0x8008, eight bytes
// on each side of the header's end; AcrossThreeSegments takes the last 8 bytes of the first
// window, the whole second one and 8 bytes of the third.
const ReadCase kReadCases[] = {
    {"HeaderStart", At(0), At(12)},
    {"HeaderIntoIndex", At(0x7ff8), At(16)},
    {"InsideAChunk", At(0x8000 + 100), At(200)},
    {"ChunkIntoChunk", At(0x8000 + 0x7e00 - 8), At(16)},
    {"IndexIntoData", [](const auto& e) { return e.DataStart() - 8; }, At(16)},
    {"SegmentIntoSegment", [](const auto& e) { return e.windows[1].start - 8; }, At(16)},
    {"HeaderThroughIndexIntoData", At(0x7ff0), [](const auto& e) { return e.DataStart() - 0x7ff0 + 32; }},
    {"AcrossThreeSegments", [](const auto& e) { return e.windows[1].start - 8; },
     [](const auto& e) { return e.windows[1].size + 16; }},
    {"WholeFile", At(0), [](const auto& e) { return e.totalLength; }},
    {"MoreThanIsLeft", [](const auto& e) { return e.totalLength - 8; }, At(64)},
    {"AtTheEnd", [](const auto& e) { return e.totalLength; }, At(16)},
};

INSTANTIATE_TEST_SUITE_P(Cases, AviJoinerReadCaseTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(AviJoinerReadTest, SeekPastTheEndStopsAtTheEnd) {
    ASSERT_HR(S_OK, joiner.Seek(expected.totalLength + 1000));
    EXPECT_EQ(0, joiner.Available());
    uint8_t bytes[16];
    // Starts at 99 so that the 0 checked below must have been written by Read.
    uint32_t delivered = 99;
    EXPECT_HR(S_OK, joiner.Read(bytes, sizeof bytes, &delivered));
    EXPECT_EQ(0u, delivered);
    // A refused seek leaves the position where it was, so the end still has nothing available.
    EXPECT_HR(E_INVALIDARG, joiner.Seek(-1));
    EXPECT_EQ(0, joiner.Available());
}

TEST_F(AviJoinerReadTest, SuccessiveReadsFollowOnWithoutSeeking) {
    // Seek into the data first, so that a file sits elsewhere than the reads need.
    ReadAt(joiner, expected.windows[2].start + 100, 10);
    ASSERT_HR(S_OK, joiner.Seek(0x7000));
    std::vector<uint8_t> got;
    const int64_t total = expected.windows[1].start + 0x100 - 0x7000;
    // An odd size keeps the pieces off the layout's round borders: the first runs from 0x7000 to
    // 0xa001, across the header's end at 0x8000.
    std::vector<uint8_t> piece(0x3001);
    while (static_cast<int64_t>(got.size()) < total) {
        uint32_t delivered = 0;
        const auto ask = static_cast<uint32_t>(std::min<int64_t>(piece.size(), total - got.size()));
        ASSERT_HR(S_OK, joiner.Read(piece.data(), ask, &delivered));
        // A short delivery stops the test here; a read that delivered nothing would otherwise loop
        // forever.
        ASSERT_EQ(ask, delivered);
        got.insert(got.end(), piece.begin(), piece.begin() + delivered);
    }
    EXPECT_TRUE(expected.Bytes(0x7000, total) == got);
}

TEST_F(AviJoinerReadTest, ASegmentThatDeliversLessEndsTheRead) {
    // The request starts 0x100 before the end of the first window and asks for 0x200, so half of
    // it belongs to the second segment. With the limit at 0x80 the first segment falls short
    // before that border is reached.
    const int64_t offset = expected.windows[0].start + expected.windows[0].size - 0x100;
    fault::Plan().readLimit = 0x80;
    HRESULT hr = E_FAIL;
    const std::vector<uint8_t> got = ReadAt(joiner, offset, 0x200, &hr);
    EXPECT_HR(S_OK, hr);
    // Only what arrived, all of it from the right place; nothing of the next segment behind it.
    EXPECT_TRUE(expected.Bytes(offset, 0x80) == got);
    EXPECT_EQ(expected.totalLength - offset - 0x80, joiner.Available());
}

TEST_F(AviJoinerReadTest, LocateAnswersOnlyForTheData) {
    int segment = 42;
    int64_t inSegment = 43, left = 44;
    // Offset 0x8000 lies in the index, before the data, so all three outputs must keep the values
    // set above.
    joiner.Locate(0x8000, &segment, &inSegment, &left);
    EXPECT_EQ(42, segment);
    EXPECT_EQ(43, inSegment);
    EXPECT_EQ(44, left);
    // One byte before the second window is still the first segment's last byte, with 1 left. The
    // end and anything past it are answered with the last segment, at its full size and with 0
    // left.
    const struct {
        int64_t offset;
        int segment;
        int64_t inSegment;
        int64_t left;
    } cases[] = {
        {expected.DataStart(), 0, 0, expected.windows[0].size},
        {expected.windows[1].start, 1, 0, expected.windows[1].size},
        {expected.windows[1].start - 1, 0, expected.windows[0].size - 1, 1},
        {expected.totalLength, 2, expected.windows[2].size, 0},
        {expected.totalLength + 5, 2, expected.windows[2].size, 0},
    };
    for (const auto& c : cases) {
        joiner.Locate(c.offset, &segment, &inSegment, &left);
        EXPECT_EQ(c.segment, segment) << c.offset;
        EXPECT_EQ(c.inSegment, inSegment) << c.offset;
        EXPECT_EQ(c.left, left) << c.offset;
    }
}

TEST_F(AviJoinerTest, WithoutChunksTheHeaderRunsStraightIntoTheData) {
    CraftedAviSegment s;
    s.chunkOffsets = {};
    s.patternBytes = s.fileSize;
    const std::string path = Craft("bare.avi", s);
    AviSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build({path}));
    ASSERT_EQ(0x8000, joiner.DataStart());
    const ExpectedAviFile e = ExpectAviFile({path});
    const std::vector<uint8_t> got = ReadAt(joiner, 0x7ff0, 32);
    EXPECT_TRUE(e.Bytes(0x7ff0, 32) == got);
    // Checks against the file itself rather than the model: 16 of the 32 bytes are header, and the
    // other 16 must come from 0xfe00 in the segment, where its data window starts.
    EXPECT_TRUE(FileBytes(path, 0xfe00, 16) == std::vector<uint8_t>(got.begin() + 16, got.end()));
}

}  // namespace
}  // namespace qm::test
