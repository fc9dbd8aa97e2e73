/*
 * Builds small AVI segments on disk, joins them with AviSegmentJoiner and compares the resulting
 * virtual file with what the segments imply. One worked example pins the byte positions and
 * patched header fields; parameterized cases then list which segments must be used and leave
 * ExpectLayout to check the joined result. Further tests cover the chunk table's limit, the number
 * of reads, rebuilding, a file changed between the two passes and failed allocations. The last two
 * groups work through shared fault plans, set before a Build and reset afterwards, because a plan
 * left in place would reach later builds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "joiners/JoinerFaults.h"
#include "tests/fixtures/FileWriter.h"
#include "tests/joiners/AviJoinerTesting.h"
#include "tests/support/HresultAssertions.h"

namespace qm::test {
namespace {

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) { return LoadU32(&b[at]); }
uint64_t U64At(const std::vector<uint8_t>& b, size_t at) { return LoadU64(&b[at]); }

// The chunk offsets are positions in the segment's own file, not in the joined one. The default
// size of 0x30000 leaves room for a chunk of 0x7e00 bytes at 0x20000, which ends at 0x27e00, so a
// case passes a size only when the size itself matters.
CraftedAviSegment Good(uint32_t frames, std::vector<int64_t> chunks, int64_t size = 0x30000) {
    CraftedAviSegment s;
    s.frames = frames;
    s.chunkOffsets = std::move(chunks);
    s.fileSize = size;
    return s;
}

// Expected values are literals worked out by hand rather than by a helper, so a mistake shared by
// the joiner and the layout helper would still show here. The two segments have different seeds,
// frame counts, chunk counts and sizes, which keeps a mix-up between them visible.
TEST_F(AviJoinerTest, WorkedExampleFieldByField) {
    CraftedAviSegment a = Good(200, {0x8000, 0x1000000}, 0x2000000);
    a.seed = 1;
    CraftedAviSegment b = Good(100, {0x8000}, 0x1000000);
    b.seed = 2;
    const std::string pathA = Craft("a.avi", a), pathB = Craft("b.avi", b);

    AviSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build({pathA, pathB}));
    // Two chunks from A and one from B make 3, each 0x7e00 bytes, so the index takes 0x17a00
    // bytes. Placed after the 0x8000-byte header, it puts the data at 0x1fa00.
    EXPECT_EQ(3u, joiner.ChunkCount());
    EXPECT_EQ(300u, joiner.FrameTotal());
    EXPECT_EQ(144384u, joiner.PaddedFrameSize());
    EXPECT_EQ(0x17a00u, joiner.IndexBytes());
    EXPECT_EQ(0x1fa00, joiner.DataStart());
    // A window is a segment's file from 0xfe00 to its end. A gives 0x2000000 - 0xfe00 = 0x1ff0200
    // bytes starting at 0x1fa00, so B starts at 0x200fc00. B adds 0x1000000 - 0xfe00 = 0xff0200
    // bytes, and the total is 0x2fffe00.
    int64_t start = 0, size = 0;
    ASSERT_TRUE(joiner.SegmentInfo(0, nullptr, &size, &start));
    EXPECT_EQ(0x1fa00, start);
    EXPECT_EQ(0x1ff0200, size);
    ASSERT_TRUE(joiner.SegmentInfo(1, nullptr, &size, &start));
    EXPECT_EQ(0x200fc00, start);
    EXPECT_EQ(0xff0200, size);
    EXPECT_EQ(0x2fffe00, joiner.TotalLength());

    const std::vector<uint8_t> h = ReadAt(joiner, 0, 0x8000);
    ASSERT_EQ(0x8000u, h.size());
    EXPECT_EQ(3u, U32At(h, 0xd8));
    // The index chunks lie back to back after the header, 0x7e00 apart, in segment order. Each
    // table entry takes 16 bytes from 0xec on: a 64-bit offset, a 32-bit size at +8 and a 32-bit
    // duration at +12.
    const uint64_t offsets[] = {0x8000, 0xfe00, 0x17c00};
    const uint32_t durations[] = {a.ChunkEntries(0), a.ChunkEntries(1), b.ChunkEntries(0)};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(offsets[j], U64At(h, 0xec + 16 * j)) << j;
        EXPECT_EQ(0x7e00u, U32At(h, 0xec + 16 * j + 8)) << j;
        EXPECT_EQ(durations[j], U32At(h, 0xec + 16 * j + 12)) << j;
    }
    // Both frame counts hold the sum over the used segments, 200 + 100, although the rest of the
    // header comes from A alone.
    EXPECT_EQ(300u, U32At(h, 0x30));
    EXPECT_EQ(300u, U32At(h, 0x8c));
    EXPECT_EQ(144000u, U32At(h, 0x98));
    // The RIFF size is made of padded frames, index and header: 300 * 144384 = 0x294f000, plus
    // 0x17a00, plus 0x7ff8, gives 0x296e9f8. The size near the header's end covers the same frames
    // and index plus 4 bytes, 0x2966a04.
    EXPECT_EQ(0x296e9f8u, U32At(h, 0x04));
    EXPECT_EQ(0x2966a04u, U32At(h, 0x7ff8));
    // Every other byte is segment A's.
    const std::vector<uint8_t> original = FileBytes(pathA, 0, 0x8000);
    for (size_t i = 0; i < h.size(); ++i) {
        // These ranges are the fields checked above, including three table entries of 16 bytes. A
        // new patched field needs both its own expectation and a range here, or the comparison
        // with A's header fails.
        const bool patched = (i >= 0x04 && i < 0x08) || (i >= 0x30 && i < 0x34) || (i >= 0x8c && i < 0x90) ||
                             (i >= 0x98 && i < 0x9c) || (i >= 0xd8 && i < 0xdc) || (i >= 0xec && i < 0xec + 3 * 16) ||
                             (i >= 0x7ff8 && i < 0x7ffc);
        if (!patched) {
            ASSERT_EQ(original[i], h[i]) << "header byte " << i;
        }
    }

    // The chunks, relocated by the place of their segment's window.
    const struct {
        const std::string* path;
        int64_t fileOffset;
        uint64_t base;
        // What a chunk's base must grow by: the start of the segment's window in the joined file
        // minus 0xfe00. For A that is 0x1fa00 - 0xfe00 = 0xfc00, for B 0x200fc00 - 0xfe00 =
        // 0x1fffe00.
        uint64_t shift;
    } chunks[] = {{&pathA, 0x8000, a.ChunkBase(0), 0xfc00},
                  {&pathA, 0x1000000, a.ChunkBase(1), 0xfc00},
                  {&pathB, 0x8000, b.ChunkBase(0), 0x1fffe00}};
    for (int j = 0; j < 3; ++j) {
        std::vector<uint8_t> got = ReadAt(joiner, 0x8000 + 0x7e00 * j, 0x7e00);
        std::vector<uint8_t> want = FileBytes(*chunks[j].path, chunks[j].fileOffset, 0x7e00);
        EXPECT_EQ(chunks[j].base + chunks[j].shift, U64At(got, 0x14)) << j;
        // The base at 0x14 is the one field that may differ from the file and has just been
        // checked alone. Copying the joined value into the expected bytes lets the next line
        // compare the whole chunk at once.
        std::copy(got.begin() + 0x14, got.begin() + 0x1c, want.begin() + 0x14);
        EXPECT_EQ(want, got) << "chunk " << j;
    }
    // The windows map file offsets 0xfe00 on.
    EXPECT_EQ(FileBytes(pathA, 0xfe00, 64), ReadAt(joiner, 0x1fa00, 64));
    // The last 64 bytes of A must end exactly where the first bytes of B begin, at 0x200fc00,
    // which rules out a gap or an overlap at the seam.
    EXPECT_EQ(FileBytes(pathA, 0x2000000 - 64, 64), ReadAt(joiner, 0x200fc00 - 64, 64));
    EXPECT_EQ(FileBytes(pathB, 0xfe00, 64), ReadAt(joiner, 0x200fc00, 64));
    EXPECT_EQ(FileBytes(pathB, 0x1000000 - 64, 64), ReadAt(joiner, 0x2fffe00 - 64, 64));
}

// A segment of a layout case: how it is written and whether the joiner must use it.
struct CaseSegment {
    CraftedAviSegment segment;
    bool used = true;
    // When false, no file is written but its path still goes into the list, so Build meets a name
    // that does not open.
    bool exists = true;
};

CaseSegment Used(CraftedAviSegment s) { return {std::move(s), true, true}; }
CaseSegment Unused(CraftedAviSegment s) { return {std::move(s), false, true}; }
CaseSegment Missing() { return {CraftedAviSegment{}, false, false}; }
// Works on its own copy, so a table entry can spoil one field of a good segment in place and still
// be a single expression.
CraftedAviSegment With(CraftedAviSegment s, const std::function<void(CraftedAviSegment&)>& change) {
    change(s);
    return s;
}

struct LayoutCase {
    const char* name;
    std::vector<CaseSegment> segments;
};

class AviJoinerLayoutTest : public AviJoinerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(AviJoinerLayoutTest, UsesExactlyTheSegmentsThatPassAndLaysThemOut) {
    SegmentList list;
    std::vector<std::string> used;
    int n = 0;
    for (const CaseSegment& c : GetParam().segments) {
        CraftedAviSegment s = c.segment;
        // The number advances for missing and unused segments too, so every position in the list
        // has its own seed and file name, and bytes taken from the wrong segment can be told
        // apart.
        s.seed = static_cast<uint32_t>(++n);
        const std::string path = folder.File("seg" + std::to_string(n) + ".avi");
        if (c.exists) {
            ASSERT_TRUE(WriteCraftedAviSegment(path, s));
        }
        list.push_back(path);
        if (c.used) used.push_back(path);
    }
    AviSegmentJoiner joiner;
    // S_OK is right for the whole table because each case has at least one usable segment; a list
    // without one belongs in the invalid-argument test.
    ASSERT_HR(S_OK, joiner.Build(list));
    ExpectLayout(joiner, used);
}

// Limits are tried from both sides where they matter. A size of 0xfdff is one byte short of the
// window start and drops the segment, while 0xfe00 keeps it with an empty window. A declared count
// of 2015 is one more than the table holds. A negative chunk offset drops the whole segment, its
// good first chunk included, but an offset past the end of the file does not.
const LayoutCase kLayoutCases[] = {
    {"OneSegmentWithAChunkInsideItsData", {Used(Good(20, {0x8000, 0x20000}))}},
    {"MissingPathBetweenTwo", {Used(Good(10, {0x8000})), Missing(), Used(Good(12, {0x8000, 0x18000}))}},
    {"PaddingGranularityZero", {Used(With(Good(5, {0x8000}), [](auto& s) { s.paddingGranularity = 0; }))}},
    {"HugePaddingGranularity", {Used(With(Good(5, {0x8000}), [](auto& s) { s.paddingGranularity = 0x80000000u; }))}},
    {"NoChunksAnywhere", {Used(Good(3, {})), Used(Good(4, {}))}},
    {"NotRiffLeftOutOfTheTotalsToo",
     {Used(Good(10, {0x8000})),
      Unused(With(Good(999, {0x8000, 0x8000}), [](auto& s) { std::memcpy(s.magic, "RIFX", 4); })),
      Used(Good(7, {0x8000}))}},
    {"HeaderFromTheFirstUsedSegment",
     {Unused(With(Good(1, {0x8000}), [](auto& s) { std::memcpy(s.magic, "JUNK", 4); })), Used(Good(2, {0x8000})),
      Used(Good(3, {0x8000}))}},
    {"FirstHeaderWithRiffSizeZeroStaysTheHeader",
     {Used(With(Good(2, {0x8000}), [](auto& s) { s.riffSize = 0; })), Used(Good(3, {0x8000}))}},
    {"ShorterThanItsHeader", {Used(Good(4, {0x8000})), Unused(Good(4, {0x8000}, 0x4000))}},
    {"ShorterThanTheWindowStart", {Used(Good(4, {0x8000})), Unused(Good(4, {0x8000}, 0xfdff))}},
    {"ExactlyTheWindowStartHasAnEmptyWindow",
     {Used(Good(4, {0x8000})), Used(Good(0, {0x8000}, 0xfe00)), Used(Good(5, {0x8000}))}},
    {"SuperIndexLargerThanTheTable",
     {Used(Good(4, {0x8000})), Unused(With(Good(4, {0x8000}), [](auto& s) { s.declaredChunks = 2015; })),
      Used(Good(6, {0x8000}))}},
    {"HostileChunkCount",
     {Unused(With(Good(4, {0x8000}), [](auto& s) { s.declaredChunks = 0xffffffff; })), Used(Good(6, {0x8000}))}},
    {"NegativeChunkOffset", {Used(Good(4, {0x8000})), Unused(Good(9, {0x8000, -16})), Used(Good(6, {0x8000}))}},
    {"ChunkOffsetPastTheEndReadsAsZeros", {Used(Good(4, {0x8000, 0x100000000ll}))}},
    {"PaddedSizeFromTheLastUsedSegment",
     {Used(Good(4, {0x8000})),
      Used(With(Good(4, {0x8000}),
                [](auto& s) {
                    // The second segment's values must win over the first's, being from the last
                    // one used. The third has different values again but is not RIFF, so taking
                    // them from the last path in the list would fail.
                    s.suggestedBufferSize = 120008;
                    s.paddingGranularity = 2048;
                })),
      Unused(With(Good(4, {0x8000}),
                  [](auto& s) {
                      std::memcpy(s.magic, "RIFX", 4);
                      s.suggestedBufferSize = 1000;
                      s.paddingGranularity = 4096;
                  }))}},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, AviJoinerLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(AviJoinerTest, TheTableOf2014ChunksFillsAndNoMore) {
    // After 2000 chunks there is room for 14. The segment with 20 would reach 2020 and is left out
    // whole, not cut to fit, and the later one with 14 still gets in and fills the table to
    // exactly 2014.
    const std::vector<int64_t> many(2000, 0x8000), some(20, 0x8000), rest(14, 0x18000);
    const std::string first = Craft("first.avi", Good(2000, many));
    const std::string over = Craft("over.avi", Good(20, some));
    const std::string last = Craft("last.avi", Good(14, rest));
    AviSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build({first, over, last}));
    EXPECT_EQ(2014u, joiner.ChunkCount());
    ExpectLayout(joiner, {first, last});
}

TEST_F(AviJoinerTest, NothingUsableIsInvalidArgAndHoldsNothing) {
    CraftedAviSegment notRiff = Good(3, {0x8000});
    std::memcpy(notRiff.magic, "RIFX", 4);
    const std::string bad = Craft("bad.avi", notRiff);
    AviSegmentJoiner joiner;
    EXPECT_HR(E_INVALIDARG, joiner.Build({folder.File("none.avi"), bad}));
    EXPECT_EQ(0, joiner.SegmentCount());
    EXPECT_EQ(0u, joiner.ChunkCount());
    EXPECT_EQ(0, joiner.TotalLength());
    EXPECT_EQ(0, joiner.Available());
    uint8_t byte = 0;
    // Starts at a nonzero value so that the check for 0 proves the failing Read wrote the count
    // itself.
    uint32_t delivered = 7;
    EXPECT_HR(S_OK, joiner.Seek(0));
    EXPECT_HR(E_FAIL, joiner.Read(&byte, 1, &delivered));
    EXPECT_EQ(0u, delivered);
    EXPECT_HR(E_INVALIDARG, joiner.Build({}));
}

// The reads a build makes of each segment, on storage where every one is a
// round trip: the header region (the header and the index chunk the layout
// puts after it) in one read in each pass, and one read for each index
// chunk elsewhere in the file.
TEST_F(AviJoinerTest, EachSegmentIsReadInAsFewRequestsAsItsLayoutAllows) {
    struct Case {
        const char* name;
        std::vector<int64_t> chunks;
        int reads;
    };
    const Case cases[] = {
        {"one chunk, after the header", {0x8000}, 2},
        {"a second chunk in the data", {0x8000, 0x20000}, 3},
        {"no chunk after the header", {0x18000, 0x20000}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Craft("reads.avi", Good(10, c.chunks));
        AviSegmentJoiner joiner;
        // One file at a time: every read is this build's own.
        joiner.SetFilesInFlight(1);
        constexpr int kCounted = 1 << 20;
        // The plan lets this many reads succeed and counts down with each one. A million is far
        // more than a build makes here, so nothing fails and the drop in the counter is the number
        // of reads.
        fault::Plan().passReads = kCounted;
        const HRESULT built = joiner.Build({path});
        const int reads = kCounted - fault::Plan().passReads.load();
        // The counter is read before this reset, and the reset comes before the assertion, which
        // would leave the test early and keep the plan active. ExpectLayout then reads without it.
        fault::Reset();
        ASSERT_HR(S_OK, built);
        EXPECT_EQ(c.reads, reads);
        ExpectLayout(joiner, {path});
    }
}

TEST_F(AviJoinerTest, ABuildReplacesWhatTheEarlierOneLeft) {
    const std::string one = Craft("one.avi", Good(10, {0x8000, 0x20000}));
    CraftedAviSegment s = Good(4, {0x8000});
    s.seed = 9;
    const std::string two = Craft("two.avi", s);
    AviSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build({one, two}));
    // Going from three chunks to one, with a different seed, exposes totals, chunks or header
    // bytes kept from the first build.
    ASSERT_HR(S_OK, joiner.Build({two}));
    ExpectLayout(joiner, {two});
}

// A file that changes between the two passes: in pass `pass` (its open in
// pass 1; pass 2 takes up the file pass 1 kept open) `change` runs first,
// true when it could change the file. Windows refuses to write a file the
// Build holds open; pass 2 then reads the file as pass 1 planned it.
struct ChangeCase {
    const char* name;
    std::function<bool(const std::string& path)> change;
    bool failOpen;  // the file is gone there
    bool stillUsed;
    int pass = 2;
};

class AviJoinerChangeTest : public AviJoinerTest, public ::testing::WithParamInterface<ChangeCase> {};

// The changed file stands in the middle and has the most chunks, so leftovers from it would
// disturb the place or the contents of what follows for c.
TEST_P(AviJoinerChangeTest, TheHeaderDescribesWhatPassTwoUsed) {
    const std::string a = Craft("a.avi", Good(10, {0x8000}));
    CraftedAviSegment bs = Good(20, {0x8000, 0x18000, 0x20000});
    bs.seed = 2;
    const std::string b = Craft("b.avi", bs);
    CraftedAviSegment cs = Good(30, {0x8000, 0x20000});
    cs.seed = 3;
    const std::string c = Craft("c.avi", cs);
    const ChangeCase& param = GetParam();
    std::map<std::string, int> opens;
    // With no change function there is nothing that can fail, so the case counts as changed from
    // the start.
    bool changed = param.change == nullptr;
    auto changeB = [&](const std::string& path) {
        if (path != b) return false;
        if (param.change) changed = param.change(path);
        return param.failOpen;
    };
    fault::Plan().failOpen = [&](const std::string& path) {
        // The count goes up first, on every open of every file, because the check for at most one
        // open relies on it. The change itself runs only at the first open in a pass 1 case.
        return ++opens[path] == 1 && param.pass == 1 && changeB(path);
    };
    if (param.pass == 2) fault::Joiners().secondPass = changeB;
    AviSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build({a, b, c}));
    fault::Plan().failOpen = nullptr;
    fault::ResetJoiners();
    // One open a file: pass 2 reads what pass 1 kept open.
    for (const auto& [path, count] : opens) EXPECT_LE(count, 1) << path;
#ifndef _WIN32
    EXPECT_TRUE(changed) << "the test could not change the file";
#endif
    // Where the platform refused the change, b is still what pass 1 planned, so all three segments
    // are expected whatever the case says.
    if (param.stillUsed || !changed)
        ExpectLayout(joiner, {a, b, c});
    else
        ExpectLayout(joiner, {a, c});
}

// The patches address the header directly: 0xd8 is the chunk count and table entries start at
// 0xec, 16 bytes each, so +32 is the third entry and +48 the fourth. A count that shrinks keeps
// the segment in use, while one that grows drops it.
const ChangeCase kChangeCases[] = {
    {"GoneInPassTwo", nullptr, true, false},
    {"NoLongerRiff", [](const std::string& p) { return PatchBytes(p, 0, "RIFX", 4); }, false, false},
    // Two chunks are read before the third fails: they must not stay behind.
    {"LastChunkCannotBePositioned", [](const std::string& p) { return PatchU64(p, 0xec + 32, ~0ull); }, false, false},
    // Its fourth entry is a good chunk offset: only the count tells it apart.
    {"MoreChunksThanPassOneCounted",
     [](const std::string& p) { return PatchU32(p, 0xd8, 4) && PatchU64(p, 0xec + 48, 0x8000); }, false, false},
    // Back in pass 2, it must not take the buffers that pass 1 planned for c.
    {"MissingInPassOneOnly", nullptr, true, false, 1},
    {"FewerChunksThanPassOneCounted", [](const std::string& p) { return PatchU32(p, 0xd8, 1); }, false, true},
    {"TruncatedBelowTheWindowStart",
     [](const std::string& p) {
         // The error code form reports a refused resize as false instead of throwing, which the
         // test needs to tell whether the file changed.
         std::error_code ec;
         std::filesystem::resize_file(p, 0x9000, ec);
         return !ec;
     },
     false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, AviJoinerChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct AllocationCase {
    const char* name;
    int passBuffers;  // allocations that succeed first: the scratch header, then each chunk
    int failBuffers;
    int failSegments;
};

class AviJoinerAllocationTest : public AviJoinerTest, public ::testing::WithParamInterface<AllocationCase> {};

TEST_P(AviJoinerAllocationTest, OutOfMemoryLeavesNothingAndTheNextBuildWorks) {
    const std::string a = Craft("a.avi", Good(10, {0x8000, 0x20000}));
    const std::string b = Craft("b.avi", Good(10, {0x8000}));
    AviSegmentJoiner joiner;
    // A successful build comes first, so the zeros expected after the failed one prove that the
    // old contents were dropped too.
    ASSERT_HR(S_OK, joiner.Build({a}));
    fault::Joiners().passBuffers = GetParam().passBuffers;
    fault::Joiners().failBuffers = GetParam().failBuffers;
    fault::Joiners().failSegments = GetParam().failSegments;
    EXPECT_HR(E_OUTOFMEMORY, joiner.Build({a, b}));
    EXPECT_EQ(0, joiner.SegmentCount());
    EXPECT_EQ(0u, joiner.ChunkCount());
    EXPECT_EQ(0, joiner.TotalLength());
    uint8_t byte = 0;
    uint32_t delivered = 0;
    EXPECT_HR(E_FAIL, joiner.Read(&byte, 1, &delivered));
    fault::ResetJoiners();
    // The same joiner is used again with the same list, so the failure must not have left it in a
    // state that blocks a later build.
    ASSERT_HR(S_OK, joiner.Build({a, b}));
    ExpectLayout(joiner, {a, b});
}

// The list has three chunks, two from a and one from b, so a build allocates four buffers. Letting
// 0 succeed fails the scratch header, 1 the first chunk and 3 the last chunk. Adding a chunk to
// either segment would shift that last number.
const AllocationCase kAllocationCases[] = {
    {"ScratchHeader", 0, 1, 0},
    {"FirstChunkBuffer", 1, 1, 0},
    {"LastChunkBuffer", 3, 1, 0},
    {"FirstSegmentFile", 0, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, AviJoinerAllocationTest, ::testing::ValuesIn(kAllocationCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace qm::test
