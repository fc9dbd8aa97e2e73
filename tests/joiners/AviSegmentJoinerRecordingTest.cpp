#include <gtest/gtest.h>

#include <cstring>

#include "tests/fixtures/DvAviWriter.h"
#include "tests/joiners/AviJoinerTesting.h"
#include "tests/support/HresultAssertions.h"

namespace qm::test {
namespace {

struct IndexedFrame {
    int64_t offset;
    uint32_t size;
};

// Walks the virtual file as an OpenDML parser does: the super index in the
// header, each standard index chunk it names, each frame those name.
std::vector<IndexedFrame> WalkIndex(AviSegmentJoiner& joiner) {
    std::vector<IndexedFrame> frames;
    std::vector<uint8_t> header(0x8000);
    uint32_t delivered = 0;
    if (joiner.Seek(0) != S_OK || joiner.Read(header.data(), 0x8000, &delivered) != S_OK || delivered != 0x8000)
        return frames;
    const uint32_t chunks = LoadU32(&header[0xd8]);
    for (uint32_t j = 0; j < chunks && j < 2014; ++j) {
        const auto at = static_cast<int64_t>(LoadU64(&header[0xec + 16 * j]));
        const uint32_t size = LoadU32(&header[0xec + 16 * j + 8]);
        std::vector<uint8_t> chunk(size);
        if (joiner.Seek(at) != S_OK || joiner.Read(chunk.data(), size, &delivered) != S_OK || delivered != size)
            return {};
        const uint32_t entries = LoadU32(&chunk[0x0c]);
        const uint64_t base = LoadU64(&chunk[0x14]);
        for (uint32_t k = 0; k < entries && 0x28 + 8 * k <= size; ++k)
            frames.push_back({static_cast<int64_t>(base + LoadU32(&chunk[0x20 + 8 * k])),
                              LoadU32(&chunk[0x24 + 8 * k]) & 0x7fffffffu});
    }
    return frames;
}

std::vector<uint8_t> FrameOf(const DvFrameSource& source, int64_t index) {
    std::vector<uint8_t> frame(source.FrameBytes());
    EXPECT_TRUE(source.Frame(index, frame.data()));
    return frame;
}

struct RecordingCase {
    const char* name;
    DvSystem system;
    std::vector<uint32_t> frames;  // per segment
    uint32_t framesPerChunk;
};

class AviJoinerRecordingTest : public AviJoinerTest, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(AviJoinerRecordingTest, TheIndexLeadsToEveryFrameInOrder) {
    const RecordingCase& c = GetParam();
    std::vector<DvSegmentRecipe> recipes;
    for (uint32_t n : c.frames) {
        DvSegmentRecipe recipe;
        recipe.frames = n;
        recipe.framesPerChunk = c.framesPerChunk;
        recipe.system = c.system;
        recipes.push_back(recipe);
    }
    PatternDvFrames source(c.system, 5);
    DvRecording recording;
    ASSERT_TRUE(WriteDvRecording(folder.Path(), "take", recipes, source, &recording));
    AviSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build(recording.segmentPaths));

    const std::vector<IndexedFrame> frames = WalkIndex(joiner);
    ASSERT_EQ(recording.TotalFrames(), frames.size());
    const std::vector<uint8_t> header = ReadAt(joiner, 0, 0x8000);
    EXPECT_EQ(recording.TotalFrames(), LoadU32(&header[0x30]));
    EXPECT_EQ(recording.TotalFrames(), LoadU32(&header[0x8c]));
    EXPECT_EQ(source.FrameBytes(), LoadU32(&header[0x98]));
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(source.FrameBytes(), frames[i].size) << i;
        const std::vector<uint8_t> got = ReadAt(joiner, frames[i].offset - 8, frames[i].size + 8);
        ASSERT_EQ(0, std::memcmp(got.data(), "00__", 4)) << "frame " << i;
        ASSERT_TRUE(FrameOf(source, static_cast<int64_t>(i)) == std::vector<uint8_t>(got.begin() + 8, got.end()))
            << "frame " << i;
    }
}

const RecordingCase kRecordingCases[] = {
    {"OnePalSegment", DvSystem::Pal, {6}, 4028},
    {"ThreeNtscSegmentsOfSeveralChunks", DvSystem::Ntsc, {5, 1, 7}, 2},
    {"TwelveSegmentsOfThreeChunks", DvSystem::Pal, std::vector<uint32_t>(12, 5), 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, AviJoinerRecordingTest, ::testing::ValuesIn(kRecordingCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A middle segment cut short still indexes the frames it lost; in the
// virtual file those entries would name the next segment's bytes. They are
// dropped at the build and the totals follow: every frame the index names
// is an original frame, from its own segment.
TEST_F(AviJoinerTest, ATruncatedMiddleSegmentIndexesOnlyTheFramesItHolds) {
    struct CutCase {
        const char* name;
        uint32_t framesPerChunk;
        uint32_t cutFrame;  // the middle segment ends inside this frame's chunk
        int64_t cutInto;    // bytes of that frame's chunk (header included) left
        uint32_t framesKept;
    };
    const CutCase cases[] = {
        {"inside a frame", 4028, 6, 8 + 100, 6},
        {"inside a frame's chunk header", 4028, 6, 4, 6},
        {"all but the last byte of a frame", 4028, 9, 8 + 1, 9},
        {"right after the first frame", 4028, 1, 0, 1},
        // The second of two chunks lies after the frames it indexes: cut
        // off with them, it leaves those frames unindexed.
        {"two chunks, the second cut off", 5, 7, 8, 5},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        DvSegmentRecipe recipe;
        recipe.frames = 10;
        recipe.framesPerChunk = c.framesPerChunk;
        PatternDvFrames source(DvSystem::Pal, 3);
        DvRecording recording;
        const std::string base = std::string("cut") + std::to_string(&c - cases);
        ASSERT_TRUE(WriteDvRecording(folder.Path(), base, {recipe, recipe, recipe}, source, &recording));
        const DvSegmentLayout layout(recipe);
        std::vector<uint8_t> middle = FileBytes(recording.segmentPaths[1], 0, static_cast<size_t>(layout.FileSize()));
        middle.resize(static_cast<size_t>(layout.FrameChunkOffset(c.cutFrame) + c.cutInto));
        ASSERT_TRUE(WriteFile(recording.segmentPaths[1], middle));

        AviSegmentJoiner joiner;
        ASSERT_HR(S_OK, joiner.Build(recording.segmentPaths));
        ASSERT_EQ(3, joiner.SegmentCount());
        std::vector<int64_t> expected;  // the source frame each index entry must name
        for (int64_t i = 0; i < 10; ++i) expected.push_back(i);
        for (int64_t i = 0; i < c.framesKept; ++i) expected.push_back(10 + i);
        for (int64_t i = 0; i < 10; ++i) expected.push_back(20 + i);

        const std::vector<IndexedFrame> frames = WalkIndex(joiner);
        ASSERT_EQ(expected.size(), frames.size());
        const auto total = static_cast<uint32_t>(expected.size());
        const std::vector<uint8_t> header = ReadAt(joiner, 0, 0x8000);
        EXPECT_EQ(total, LoadU32(&header[0x30]));
        EXPECT_EQ(total, LoadU32(&header[0x8c]));
        EXPECT_EQ(total, joiner.FrameTotal());
        EXPECT_EQ(layout.PaddedFrameSize() * total + joiner.IndexBytes() + 0x7ff8, LoadU32(&header[0x04]))
            << "the RIFF size counts the frames that remain";
        uint32_t segmentFrames = 0;
        ASSERT_TRUE(joiner.SegmentDetails(1, &segmentFrames, nullptr));
        EXPECT_EQ(c.framesKept, segmentFrames);
        // The piece of the cut frame is no longer mapped: a parser walking
        // the chunks goes from the last whole frame into the next segment.
        int64_t cutStart = 0, cutSize = 0;
        ASSERT_TRUE(joiner.SegmentInfo(1, nullptr, &cutSize, &cutStart));
        const IndexedFrame& lastKept = frames[9 + c.framesKept];
        EXPECT_EQ(lastKept.offset - 8 + layout.PaddedFrameSize(), cutStart + cutSize);
        for (size_t i = 0; i < frames.size(); ++i) {
            const int segment = i < 10 ? 0 : i < 10 + c.framesKept ? 1 : 2;
            int64_t start = 0, size = 0;
            ASSERT_TRUE(joiner.SegmentInfo(segment, nullptr, &size, &start));
            EXPECT_GE(frames[i].offset - 8, start) << "frame " << i;
            EXPECT_LE(frames[i].offset + frames[i].size, start + size) << "frame " << i << " runs out of its segment";
            EXPECT_TRUE(FrameOf(source, expected[i]) == ReadAt(joiner, frames[i].offset, frames[i].size))
                << "frame " << i;
        }
    }
}

TEST_F(AviJoinerTest, FramesBeyondFourGigabytesReadBack) {
    // Three sparse segments of 12000 PAL frames: about 5.2 GB (4.84 GiB) of virtual file,
    // of which only each segment's first and last frame is on disk.
    DvSegmentRecipe recipe;
    recipe.frames = 12000;
    recipe.sparse = true;
    PatternDvFrames source(DvSystem::Pal, 11);
    DvRecording recording;
    ASSERT_TRUE(WriteDvRecording(folder.Path(), "big", std::vector<DvSegmentRecipe>(3, recipe), source, &recording));
    AviSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build(recording.segmentPaths));
    const DvSegmentLayout layout(recipe);
    ASSERT_EQ(3 * layout.ChunkCount(), joiner.ChunkCount());
    EXPECT_EQ(joiner.DataStart() + 3 * (layout.FileSize() - 0xfe00), joiner.TotalLength());
    ASSERT_GT(joiner.TotalLength(), int64_t{9} << 29);  // 4.5 GiB

    const std::vector<IndexedFrame> frames = WalkIndex(joiner);
    ASSERT_EQ(36000u, frames.size());
    for (int64_t i : {0, 11999, 12000, 23999, 24000, 35999}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(FrameOf(source, i) == ReadAt(joiner, frames[i].offset, frames[i].size));
    }
    EXPECT_GT(frames[35999].offset, int64_t{1} << 32);
    // Past 4 GiB the windows still map 64-bit file offsets.
    const int64_t last = joiner.TotalLength() - 0x100;
    EXPECT_TRUE(FileBytes(recording.segmentPaths[2], layout.FileSize() - 0x100, 0x100) == ReadAt(joiner, last, 0x100));
    EXPECT_EQ(0x100, joiner.Available() + 0x100);
}

}  // namespace
}  // namespace qm::test
