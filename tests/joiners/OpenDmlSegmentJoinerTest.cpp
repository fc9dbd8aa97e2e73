// The joiner for AVI segments of any layout, over small files of the layouts
// other writers make: what it joins is read back by a reader of its own
// (ReadOpenDml) that walks the RIFF parts, the super indexes and the
// standard index chunks, and must find every segment's chunks in order.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "joiners/AviJoinerChoice.h"
#include "joiners/AviSegmentJoiner.h"
#include "joiners/OpenDmlSegmentJoiner.h"
#include "tests/fixtures/AnyAviWriter.h"
#include "tests/fixtures/DvAviWriter.h"
#include "tests/fixtures/DvFrameSource.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm::test {
namespace {

// The whole virtual file, read after a Seek in pieces of an odd size.
std::vector<uint8_t> ReadAll(SegmentJoiner& joiner) {
    // Build must have succeeded, since the buffer takes its size from TotalLength. The checks do
    // not stop the loop, so a short read is reported and later pieces still land at their own
    // offsets.
    std::vector<uint8_t> all(static_cast<size_t>(joiner.TotalLength()));
    const uint32_t piece = 777;
    for (size_t at = 0; at < all.size(); at += piece) {
        EXPECT_HR(S_OK, joiner.Seek(static_cast<int64_t>(at)));
        uint32_t delivered = 0;
        const auto want = static_cast<uint32_t>(std::min<size_t>(piece, all.size() - at));
        EXPECT_HR(S_OK, joiner.Read(&all[at], want, &delivered));
        EXPECT_EQ(want, delivered) << "at " << at;
    }
    return all;
}

class OpenDmlJoinerTest : public ::testing::Test {
protected:
    // Passing content gives the caller the chunks that were written, to compare with later. A
    // fatal assertion needs a function returning void, so a failed write is only recorded and the
    // test runs on.
    std::string Write(const std::string& name, const AnyAviRecipe& recipe, AnyAviContent* content = nullptr) {
        const std::string path = folder.File(name);
        EXPECT_TRUE(WriteAnyAvi(path, recipe, content)) << name;
        return path;
    }
    TempFolder folder;
};

struct JoinCase {
    const char* name;
    std::vector<AnyAviRecipe> segments;
};

// Fields not named here keep the defaults of AnyAviRecipe. With the default of 6 frames, a test
// that gives only seed and index can expect 6 video chunks.
AnyAviRecipe Recipe(uint32_t seed, AnyAviIndex index, uint32_t frames = 6, uint32_t framesPerPart = 0, bool audio = true) {
    AnyAviRecipe r;
    r.seed = seed;
    r.index = index;
    r.frames = frames;
    r.framesPerPart = framesPerPart;
    r.audio = audio;
    return r;
}

TEST_F(OpenDmlJoinerTest, JoinsEverySegmentsChunksInOrder) {
    const JoinCase cases[] = {
        {"idx1, three segments", {Recipe(1, AnyAviIndex::Idx1), Recipe(2, AnyAviIndex::Idx1), Recipe(3, AnyAviIndex::Idx1, 5)}},
        {"idx1 from the file start", {Recipe(1, AnyAviIndex::Idx1FromFileStart), Recipe(2, AnyAviIndex::Idx1FromFileStart)}},
        {"OpenDML, RIFF AVIX parts", {Recipe(1, AnyAviIndex::OpenDml, 7, 2), Recipe(2, AnyAviIndex::OpenDml, 5, 3)}},
        {"video only", {Recipe(1, AnyAviIndex::Idx1, 4, 0, false), Recipe(2, AnyAviIndex::OpenDml, 4, 1, false)}},
        {"idx1 then OpenDML", {Recipe(1, AnyAviIndex::Idx1), Recipe(2, AnyAviIndex::OpenDml, 6, 4)}},
        {"one segment", {Recipe(9, AnyAviIndex::OpenDml, 3, 1)}},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentList list;
        // Indexed by stream, then by chunk, then by byte. A later segment's chunks are appended to
        // the same stream, which is the order the joined file must have.
        std::vector<std::vector<std::vector<uint8_t>>> want;
        uint32_t frames = 0;
        for (size_t i = 0; i < c.segments.size(); ++i) {
            AnyAviContent content;
            // The names repeat from case to case. The joiner below lives inside the loop, so it is
            // gone before the next case writes over the files it read.
            list.push_back(Write("seg" + std::to_string(i) + ".avi", c.segments[i], &content));
            want.resize(content.chunks.size());
            for (size_t s = 0; s < content.chunks.size(); ++s)
                want[s].insert(want[s].end(), content.chunks[s].begin(), content.chunks[s].end());
            frames += c.segments[i].frames;
        }
        OpenDmlSegmentJoiner joiner;
        ASSERT_HR(S_OK, joiner.Build(list));
        EXPECT_EQ(static_cast<int>(list.size()), joiner.SegmentCount());
        const OpenDmlReading reading = ReadOpenDml(ReadAll(joiner));
        EXPECT_TRUE(reading.partsChain) << "the RIFF parts do not chain to the end";
        // The video length is the sum over the segments, 6 + 6 + 5 = 17 in the first case, even
        // where the frames are spread over several RIFF parts.
        EXPECT_EQ(frames, reading.videoLength);
        EXPECT_EQ(want, reading.chunks);
    }
}

TEST_F(OpenDmlJoinerTest, LeavesOutWhatDiffersAndSaysWhy) {
    AnyAviRecipe wider = Recipe(2, AnyAviIndex::Idx1);
    wider.width = 64;
    AnyAviRecipe slower = Recipe(3, AnyAviIndex::Idx1);
    slower.sampleRate = 11025;
    const std::string first = Write("first.avi", Recipe(1, AnyAviIndex::Idx1));
    const std::string garbage = folder.File("garbage.avi");
    // The form type is WAVE, so a RIFF start alone must not be enough to be accepted. The array
    // holds zero bytes, hence a length from sizeof less the terminator; strlen would stop after 5.
    const char wave[] = "RIFF\x10\0\0\0WAVEfmt nothing here";
    ASSERT_TRUE(WriteFile(garbage, wave, sizeof wave - 1));
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {Write("wider.avi", wider), "stream 0 (vids): frame width 64, the first segment's 32"},
        {Write("slower.avi", slower), "stream 1 (auds): sample rate 11025, the first segment's 8000"},
        {Write("silent.avi", Recipe(4, AnyAviIndex::Idx1, 6, 0, false)), "1 streams, the first segment 2"},
        {garbage, "it is not a RIFF AVI file"},
        {folder.File("missing.avi"), "it cannot be opened"},
    };
    // The refused files stand between two usable ones, so the list has 7 entries: 0 and 6 are
    // joined, 1 to 5 left out.
    SegmentList list{first};
    for (const auto& c : cases) list.push_back(c.path);
    const std::string last = Write("last.avi", Recipe(5, AnyAviIndex::Idx1));
    list.push_back(last);

    OpenDmlSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build(list));
    EXPECT_EQ(2, joiner.SegmentCount());
    EXPECT_EQ("", joiner.LeftOutReason(0));
    // LeftOutReason takes an index into the list handed to Build, and cases[0] sits at list index
    // 1. A segment that was joined has an empty reason.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].reason, joiner.LeftOutReason(i + 1)) << cases[i].path;
    int listIndex = -1;
    // SegmentInfo counts joined segments instead, so number 1 is the last file and its listIndex
    // must be 6.
    ASSERT_TRUE(joiner.SegmentInfo(1, &listIndex, nullptr, nullptr));
    EXPECT_EQ(static_cast<int>(list.size()) - 1, listIndex);
}

TEST_F(OpenDmlJoinerTest, CutsIndexEntriesOutsideTheFileAndReportsThem) {
    for (AnyAviIndex index : {AnyAviIndex::Idx1, AnyAviIndex::OpenDml}) {
        AnyAviRecipe r = Recipe(1, index);
        // The recipe adds two index entries beyond the file's end. They must be counted in
        // cutEntries and be absent from the joined index, while the 6 real frames stay and Build
        // succeeds.
        r.entriesPastEnd = 2;
        AnyAviContent content;
        const std::string path = Write("cut.avi", r, &content);
        OpenDmlSegmentJoiner joiner;
        ASSERT_HR(S_OK, joiner.Build({path}));
        ASSERT_NE(nullptr, joiner.Details(0));
        EXPECT_EQ(2u, joiner.Details(0)->cutEntries);
        EXPECT_EQ(6u, joiner.Details(0)->streams[0].chunks);
        EXPECT_EQ(content.chunks, ReadOpenDml(ReadAll(joiner)).chunks);
    }
}

TEST_F(OpenDmlJoinerTest, NoUsableSegmentFailsWithInvalidArg) {
    const std::string garbage = folder.File("garbage.avi");
    ASSERT_TRUE(WriteTextFile(garbage, "RIFF"));
    OpenDmlSegmentJoiner joiner;
    // The same joiner is used throughout: neither a list of unusable files nor an empty one may
    // leave anything readable, so Read gives E_FAIL and sets delivered to 0.
    EXPECT_HR(E_INVALIDARG, joiner.Build({garbage, folder.File("missing.avi")}));
    EXPECT_HR(E_INVALIDARG, joiner.Build({}));
    uint32_t delivered = 1;
    uint8_t byte = 0;
    EXPECT_HR(E_FAIL, joiner.Read(&byte, 1, &delivered));
    EXPECT_EQ(0u, delivered);
}

// Locate is checked against the files themselves: the bytes it names must equal the joined bytes
// at the probed offset. Bytes the joiner makes itself belong to no segment and come back as -1
// with zero offset and length.
TEST_F(OpenDmlJoinerTest, LocateNamesTheFileOffsetOfEveryByteFromASegment) {
    const SegmentList list = {Write("a.avi", Recipe(1, AnyAviIndex::Idx1)),
                              Write("b.avi", Recipe(2, AnyAviIndex::OpenDml, 6, 2))};
    OpenDmlSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build(list));
    const std::vector<uint8_t> all = ReadAll(joiner);
    std::vector<std::vector<uint8_t>> files;
    for (const std::string& path : list) {
        std::ifstream in(path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<int> located(list.size(), 0);
    // Probes every 61st offset and not each one, but a probe inside a segment compares the whole
    // run of left bytes, so it also covers offsets that are skipped.
    for (size_t at = 0; at < all.size(); at += 61) {
        int segment = 7;
        int64_t inFile = 7, left = 7;
        joiner.Locate(static_cast<int64_t>(at), &segment, &inFile, &left);
        if (segment < 0) {
            EXPECT_EQ(0, inFile);
            EXPECT_EQ(0, left);
            continue;
        }
        int listIndex = -1;
        ASSERT_TRUE(joiner.SegmentInfo(segment, &listIndex, nullptr, nullptr)) << "at " << at;
        const std::vector<uint8_t>& file = files[static_cast<size_t>(listIndex)];
        // These three checks end the test before memcmp could read past the end of either buffer.
        ASSERT_GT(left, 0) << "at " << at;
        ASSERT_LE(inFile + left, static_cast<int64_t>(file.size())) << "at " << at;
        ASSERT_LE(at + static_cast<size_t>(left), all.size()) << "at " << at;
        EXPECT_EQ(0, std::memcmp(&all[at], &file[static_cast<size_t>(inFile)], static_cast<size_t>(left)))
            << "at " << at << ": not the bytes of " << list[static_cast<size_t>(listIndex)] << " at " << inFile;
        ++located[static_cast<size_t>(listIndex)];
    }
    // Without this the loop would also pass if Locate answered -1 everywhere.
    for (size_t i = 0; i < located.size(); ++i) EXPECT_GT(located[i], 0) << list[i];
    int segment = 7;
    int64_t inFile = 7, left = 7;
    joiner.Locate(0, &segment, &inFile, &left);
    EXPECT_EQ(-1, segment) << "the header is made here";
}

TEST_F(OpenDmlJoinerTest, SeekAndReadAtTheEdges) {
    OpenDmlSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build({Write("a.avi", Recipe(1, AnyAviIndex::Idx1))}));
    const int64_t total = joiner.TotalLength();
    EXPECT_HR(E_INVALIDARG, joiner.Seek(-1));
    // Past the end the position stops at the end: Available is 0, not negative, and a read
    // succeeds with 0 bytes.
    EXPECT_HR(S_OK, joiner.Seek(total + 100));
    EXPECT_EQ(0, joiner.Available());
    uint8_t buffer[16];
    uint32_t delivered = 99;
    EXPECT_HR(S_OK, joiner.Read(buffer, sizeof buffer, &delivered));
    EXPECT_EQ(0u, delivered);
    EXPECT_HR(S_OK, joiner.Seek(total - 3));
    EXPECT_HR(S_OK, joiner.Read(buffer, sizeof buffer, &delivered));
    EXPECT_EQ(3u, delivered);
    EXPECT_HR(E_POINTER, joiner.Read(buffer, 1, nullptr));
}

#ifndef _WIN32
// (Windows lets nobody write a segment file the joiner holds open.)
TEST_F(OpenDmlJoinerTest, ASegmentThatShrankEndsTheReadWhereItsBytesEnd) {
    const std::string a = Write("a.avi", Recipe(1, AnyAviIndex::Idx1));
    const std::string b = Write("b.avi", Recipe(2, AnyAviIndex::Idx1));
    OpenDmlSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build({a, b}));
    const std::vector<uint8_t> before = ReadAll(joiner);
    std::vector<uint8_t> bytes = ReadWholeFile(a);
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(WriteFile(a, bytes));
    std::vector<uint8_t> after(before.size(), 0);
    ASSERT_HR(S_OK, joiner.Seek(0));
    uint32_t delivered = 0;
    EXPECT_HR(S_OK, joiner.Read(after.data(), static_cast<uint32_t>(after.size()), &delivered));
    // The first file is now half as long while the joiner keeps the layout from Build. The read
    // must stop inside it: going on with the second file would put those bytes too early, which
    // the comparison below would show.
    EXPECT_LT(delivered, after.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + delivered, before.begin()));
}
#endif

// A missing file is passed over and the next one decides. A file that opens but shows no usable
// lists decides for Fixed, and an empty list gives Fixed too. Files after the deciding one have no
// say.
TEST_F(OpenDmlJoinerTest, TheFirstSegmentsLayoutChoosesTheJoiner) {
    const std::string any = Write("any.avi", Recipe(1, AnyAviIndex::Idx1));
    DvSegmentRecipe dv;
    dv.frames = 2;
    const std::string fixed = folder.File("fixed.avi");
    ASSERT_TRUE(WriteDvAviSegment(fixed, dv, PatternDvFrames(), 0));
    const std::string bare = folder.File("bare.avi");
    // An AVI whose header and movi lists cannot be found.
    const char header[] = "RIFF\x04\0\0\0AVI ";
    ASSERT_TRUE(WriteFile(bare, header, sizeof header - 1));
    const struct {
        SegmentList list;
        AviLayoutKind kind;
    } cases[] = {
        {{any}, AviLayoutKind::Any},
        {{folder.File("missing.avi"), any, fixed}, AviLayoutKind::Any},
        {{fixed, any}, AviLayoutKind::Fixed},
        {{bare, any}, AviLayoutKind::Fixed},
        {{}, AviLayoutKind::Fixed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.kind, ChooseAviLayout(c.list)) << (c.list.empty() ? "" : c.list.front());
        // MakeAviJoiner has to agree with ChooseAviLayout. Testing for both types also catches a
        // null pointer: both casts then give null, and one of the two comparisons fails.
        const std::unique_ptr<SegmentJoiner> joiner = MakeAviJoiner(c.list);
        const bool anyJoiner = dynamic_cast<OpenDmlSegmentJoiner*>(joiner.get()) != nullptr;
        EXPECT_EQ(c.kind == AviLayoutKind::Any, anyJoiner);
        EXPECT_EQ(c.kind == AviLayoutKind::Fixed, dynamic_cast<AviSegmentJoiner*>(joiner.get()) != nullptr);
    }
}

}  // namespace
}  // namespace qm::test
