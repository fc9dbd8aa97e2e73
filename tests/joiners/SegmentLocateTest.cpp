// Locate's binary search over the segment starts, and its shortcut through
// the segment it found last, against the plain definition, a scan from the
// first segment, on layouts full of empty segments: every offset from before
// the start to past the end, in order and shuffled, one joiner rebuilt for
// each layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "joiners/MpegSegmentJoiner.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

struct Place {
    int segment;
    int64_t offsetInSegment;
    int64_t bytesLeft;
};

// The first segment with start <= offset < start + size; at or past the end
// the last segment, its size and nothing left; before the start nothing.
Place ScanFromFirst(const SegmentJoiner& joiner, int64_t total, int64_t offset) {
    const int count = joiner.SegmentCount();
    if (count == 0 || offset < 0) return {-1, 0, 0};
    int64_t size = 0, start = 0;
    if (offset >= total) {
        joiner.SegmentInfo(count - 1, nullptr, &size, nullptr);
        return {count - 1, size, 0};
    }
    for (int i = 0; i < count; ++i) {
        joiner.SegmentInfo(i, nullptr, &size, &start);
        if (start <= offset && offset < start + size) return {i, offset - start, size - (offset - start)};
    }
    return {-1, 0, 0};
}

std::vector<int64_t> RandomSizes(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<int64_t> sizes(count);
    // Mostly empty, so that runs of them meet the search at every depth.
    for (int64_t& s : sizes) s = random() % 3 == 0 ? 1 + random() % 3 : 0;
    return sizes;
}

TEST(SegmentLocate, BinarySearchGivesTheScansAnswers) {
    struct Layout {
        const char* name;
        std::vector<int64_t> sizes;
    };
    const Layout layouts[] = {
        {"one segment", {7}},
        {"empty ones around and between", {0, 5, 0, 0, 3, 0}},
        {"empty ones first", {0, 0, 0, 4}},
        {"empty ones last", {3, 0, 0}},
        {"alternating", {1, 0, 1, 0, 1, 0, 1}},
        {"single bytes", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"a power of two of segments", {2, 0, 3, 1, 0, 0, 5, 2}},
        {"sixty mostly empty", RandomSizes(60, 1)},
        {"the full table, mostly empty", RandomSizes(SegmentJoiner::kMaxSegments, 2)},
    };
    MpegSegmentJoiner joiner;
    std::mt19937 shuffle(3);
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        test::TempFolder folder;
        SegmentList paths;
        for (size_t i = 0; i < layout.sizes.size(); ++i) {
            paths.push_back(folder.File("s" + std::to_string(i) + ".mpg"));
            ASSERT_TRUE(test::WritePatternFile(paths.back(), layout.sizes[i], 1));
        }
        ASSERT_HR(S_OK, joiner.Build(paths));
        ASSERT_EQ(static_cast<int>(layout.sizes.size()), joiner.SegmentCount());
        std::vector<int64_t> offsets;
        for (int64_t offset = -2; offset <= joiner.TotalLength() + 2; ++offset) offsets.push_back(offset);
        std::vector<int64_t> shuffled = offsets;
        std::shuffle(shuffled.begin(), shuffled.end(), shuffle);
        offsets.insert(offsets.end(), shuffled.begin(), shuffled.end());
        for (int64_t offset : offsets) {
            const Place want = ScanFromFirst(joiner, joiner.TotalLength(), offset);
            Place got{-7, -7, -7};
            joiner.Locate(offset, &got.segment, &got.offsetInSegment, &got.bytesLeft);
            ASSERT_EQ(want.segment, got.segment) << "offset " << offset;
            ASSERT_EQ(want.offsetInSegment, got.offsetInSegment) << "offset " << offset;
            ASSERT_EQ(want.bytesLeft, got.bytesLeft) << "offset " << offset;
            if (offset >= 0 && offset < joiner.TotalLength()) {
                ASSERT_NE(0, layout.sizes[got.segment]) << "an empty segment answered offset " << offset;
            }
        }
    }
}

}  // namespace
}  // namespace qm
