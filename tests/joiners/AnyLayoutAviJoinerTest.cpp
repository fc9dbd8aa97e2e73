// The joiner for AVI segments of any layout, over small files of the layouts
// other writers make: what it joins is read back by a reader of its own
// (ReadOpenDml) that walks the RIFF parts, the super indexes and the
// standard index chunks, and must find every segment's chunks in order.
#include "joiners/AnyLayoutAviJoiner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "joiners/AviJoinerChoice.h"
#include "joiners/AviSegmentJoiner.h"
#include "tests/fixtures/AnyAviWriter.h"
#include "tests/fixtures/DvAviWriter.h"
#include "tests/fixtures/DvFrameSource.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm::test {
namespace {

// The whole virtual file, read after a Seek in pieces of an odd size.
std::vector<uint8_t> ReadAll(SegmentJoiner& joiner) {
    // Sizing the buffer from TotalLength up front lets each delivered piece land at its own
    // offset, and it makes TotalLength part of what is tested: a wrong total shows up as a short
    // read or as missing chunks in ReadOpenDml.
    std::vector<uint8_t> all(static_cast<size_t>(joiner.TotalLength()));
    // 777 is no multiple of a chunk header or an index entry, so over a whole file the piece
    // borders fall inside headers, payloads and index entries as well as between them.
    const uint32_t piece = 777;
    for (size_t at = 0; at < all.size(); at += piece) {
        // Seeking before each piece means a read never leans on where the last one ended, so a
        // mistake in finding the position from an offset cannot hide behind sequential reading.
        EXPECT_HR(S_OK, joiner.Seek(static_cast<int64_t>(at)));
        uint32_t delivered = 0;
        // The last piece is shortened to what is left. With 2000 bytes in all, the reads ask for
        // 777, 777 and 446, and each must be filled completely.
        const auto want = static_cast<uint32_t>(std::min<size_t>(piece, all.size() - at));
        EXPECT_HR(S_OK, joiner.Read(&all[at], want, &delivered));
        EXPECT_EQ(want, delivered) << "at " << at;
    }
    return all;
}

// Each test gets a fresh fixture and so a folder of its own. File names such as "cut.avi" can
// therefore repeat between tests, and inside one test a later case simply writes over the file of
// the one before.
class AnyLayoutAviJoinerTest : public ::testing::Test {
protected:
    // A failed write is reported here but does not stop the test, because the path is still
    // returned. When content is given, the writer fills it with what the file holds, which the
    // tests then take as the truth to compare the join with.
    std::string Write(const std::string& name, const AnyAviRecipe& recipe, AnyAviContent* content = nullptr) {
        const std::string path = folder.File(name);
        EXPECT_TRUE(WriteAnyAvi(path, recipe, content)) << name;
        return path;
    }
    TempFolder folder;
};

// One list of segments to be joined, in list order. The name goes into the failure trace.
struct JoinCase {
    const char* name;
    std::vector<AnyAviRecipe> segments;
};

// The seed tells the segments of one list apart, so that chunks joined in the wrong order do not
// compare equal. The default of 0 for framesPerPart goes with files of a single RIFF part.
AnyAviRecipe Recipe(uint32_t seed, AnyAviIndex index, uint32_t frames = 6, uint32_t framesPerPart = 0,
                    bool audio = true) {
    AnyAviRecipe r;
    r.seed = seed;
    r.index = index;
    r.frames = frames;
    r.framesPerPart = framesPerPart;
    r.audio = audio;
    return r;
}

TEST_F(AnyLayoutAviJoinerTest, JoinsEverySegmentsChunksInOrder) {
    const JoinCase cases[] = {
        {"idx1, three segments",
         {Recipe(1, AnyAviIndex::Idx1), Recipe(2, AnyAviIndex::Idx1), Recipe(3, AnyAviIndex::Idx1, 5)}},
        {"idx1 from the file start",
         {Recipe(1, AnyAviIndex::Idx1FromFileStart), Recipe(2, AnyAviIndex::Idx1FromFileStart)}},
        {"OpenDML, RIFF AVIX parts", {Recipe(1, AnyAviIndex::OpenDml, 7, 2), Recipe(2, AnyAviIndex::OpenDml, 5, 3)}},
        {"video only", {Recipe(1, AnyAviIndex::Idx1, 4, 0, false), Recipe(2, AnyAviIndex::OpenDml, 4, 1, false)}},
        {"idx1 then OpenDML", {Recipe(1, AnyAviIndex::Idx1), Recipe(2, AnyAviIndex::OpenDml, 6, 4)}},
        {"one segment", {Recipe(9, AnyAviIndex::OpenDml, 3, 1)}},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentList list;
        // Indexed as want[stream][chunk], each chunk being its bytes. Chunks of all segments run
        // on in one row per stream, since the joined file has no segment borders in its streams.
        std::vector<std::vector<std::vector<uint8_t>>> want;
        uint32_t frames = 0;
        for (size_t i = 0; i < c.segments.size(); ++i) {
            AnyAviContent content;
            list.push_back(Write("seg" + std::to_string(i) + ".avi", c.segments[i], &content));
            // The segments of one case have equal stream counts, so after the first segment this
            // resize changes nothing and the chunks gathered so far stay.
            want.resize(content.chunks.size());
            for (size_t s = 0; s < content.chunks.size(); ++s)
                want[s].insert(want[s].end(), content.chunks[s].begin(), content.chunks[s].end());
            frames += c.segments[i].frames;
        }
        AnyLayoutAviJoiner joiner;
        ASSERT_HR(S_OK, joiner.Build(list));
        EXPECT_EQ(static_cast<int>(list.size()), joiner.SegmentCount());
        // The check goes through the served bytes only, not through the joiner's own tables, so a
        // header or index that disagrees with the chunk positions is noticed.
        const OpenDmlReading reading = ReadOpenDml(ReadAll(joiner));
        EXPECT_TRUE(reading.partsChain) << "the RIFF parts do not chain to the end";
        EXPECT_EQ(frames, reading.videoLength);
        EXPECT_EQ(want, reading.chunks);
        // The segments' own ix## chunks are not served as index chunks.
        EXPECT_EQ(0u, reading.strayIndexChunks);
        EXPECT_EQ(0u, reading.entriesOffChunk);
        EXPECT_EQ(0u, reading.cutChunks);
        // An empty omission list matters as much as equal chunks: a clean segment must not be
        // reported as cut.
        for (const SegmentEntryReport& e : joiner.Outcomes()) EXPECT_TRUE(e.omissions.empty()) << e.path;
    }
}

// Overwrites four bytes in place, lowest byte first as RIFF stores its numbers. It never grows the
// file, so at + 4 must lie within it.
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Only the top byte needs the cast: the others are promoted to int and stay positive when shifted
// by up to 16, while a byte of 0x80 or more shifted by 24 would not fit a signed int. The bytes
// 28, 0, 0, 0 give 28.
uint32_t Get32(const std::vector<uint8_t>& f, size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t{f[at + 3]} << 24;
}

// Where the file's RIFF parts start.
std::vector<size_t> RiffParts(const std::vector<uint8_t>& f) {
    std::vector<size_t> parts;
    // A RIFF size does not count its own 8 header bytes, hence the step of 8 plus the size. A part
    // of size 0 ends the walk, because 8 bytes further on stands its form type and not "RIFF".
    // Part offsets must therefore be gathered before any size is zeroed.
    for (size_t at = 0; at + 12 <= f.size() && std::memcmp(&f[at], "RIFF", 4) == 0; at += 8 + size_t{Get32(f, at + 4)})
        parts.push_back(at);
    return parts;
}

// The first super index (the video stream's): the offset of its "indx".
size_t FirstIndx(const std::vector<uint8_t>& f) {
    // A plain byte search, starting after the 12 bytes of the RIFF header. The stream headers come
    // before the movi list, so the first hit is in the header and not in frame data. The result 0
    // means none, which the callers do not expect with an OpenDML recipe.
    for (size_t at = 12; at + 4 <= f.size(); ++at)
        if (std::memcmp(&f[at], "indx", 4) == 0) return at;
    return 0;
}

// The first movi list: the offset of its "movi".
size_t FirstMovi(const std::vector<uint8_t>& f) {
    // Asking for "LIST" eight bytes earlier rules out a stray "movi" in other data. The list's
    // size field lies between the two, so callers patch it at the returned offset minus 4.
    // Starting at 8 keeps the look back inside the file.
    for (size_t at = 8; at + 4 <= f.size(); ++at)
        if (std::memcmp(&f[at], "movi", 4) == 0 && std::memcmp(&f[at - 8], "LIST", 4) == 0) return at;
    return 0;
}

// Every super index in the header names no standard index: the file has no
// usable index.
void EmptySuperIndexes(std::vector<uint8_t>& f) {
    // The search ends at the movi list so that frame bytes spelling "indx" are not touched. The
    // count of entries in use is 12 bytes after the chunk's name: 4 for the name, 4 for the size,
    // 4 for the entry width and index types. The entries themselves stay, but none counts any
    // more.
    for (size_t at = 12, end = FirstMovi(f); at + 16 <= end; ++at)
        if (std::memcmp(&f[at], "indx", 4) == 0) Put32(f, at + 12, 0);
}

// The joined chunks of one segment, and what its report row says.
struct Joined {
    // Starts as a failure, so a result that was never filled in cannot pass for a successful join.
    HRESULT hr = E_FAIL;
    std::vector<std::vector<std::vector<uint8_t>>> chunks;
    OpenDmlReading reading;
    SegmentEntryReport row;
    avi::IndexKind index = avi::IndexKind::None;
    std::string leftOut;
};

// Builds a joiner over a single path and gathers everything the tests ask about. The report row
// and the left-out reason are taken before the result is looked at, since they matter most when
// the build fails. The joined bytes are read only after a success.
Joined JoinOne(const std::string& path) {
    Joined j;
    AnyLayoutAviJoiner joiner;
    j.hr = joiner.Build({path});
    // A build may end without any outcome row, in which case the default row stays.
    if (!joiner.Outcomes().empty()) j.row = joiner.Outcomes()[0];
    j.leftOut = joiner.LeftOutReason(0);
    if (FAILED(j.hr)) return j;
    j.reading = ReadOpenDml(ReadAll(joiner));
    j.chunks = j.reading.chunks;
    if (joiner.Details(0)) j.index = joiner.Details(0)->index;
    return j;
}

// A writer that was stopped, or never went back, leaves 0 in a size field. Each case takes a
// complete file, zeroes some of these fields and expects the same chunks and the same number of
// parts as before.
TEST_F(AnyLayoutAviJoinerTest, ARiffSizeNeverFilledInReachesToTheEndOfTheFile) {
    const struct {
        const char* name;
        AnyAviRecipe recipe;
        void (*patch)(std::vector<uint8_t>&);
    } cases[] = {
        {"last RIFF AVIX of size 0", Recipe(1, AnyAviIndex::OpenDml, 7, 2),
         [](std::vector<uint8_t>& f) { Put32(f, RiffParts(f).back() + 4, 0); }},
        {"every RIFF part of size 0", Recipe(5, AnyAviIndex::OpenDml, 7, 2),
         [](std::vector<uint8_t>& f) {
             // The range is evaluated once, before the first size is zeroed. Calling RiffParts
             // again after a change would find only the parts up to the zeroed one.
             for (size_t part : RiffParts(f)) Put32(f, part + 4, 0);
         }},
        {"RIFF AVI of size 0, RIFF AVIX parts after it", Recipe(6, AnyAviIndex::OpenDml, 7, 3),
         [](std::vector<uint8_t>& f) { Put32(f, 4, 0); }},
        {"RIFF AVI of size 0, one part", Recipe(2, AnyAviIndex::OpenDml, 5),
         [](std::vector<uint8_t>& f) { Put32(f, 4, 0); }},
        {"RIFF AVI of size 0, with idx1", Recipe(3, AnyAviIndex::Idx1, 5),
         [](std::vector<uint8_t>& f) { Put32(f, 4, 0); }},
        {"movi list of size 0 in the last part", Recipe(4, AnyAviIndex::OpenDml, 7, 3),
         [](std::vector<uint8_t>& f) {
             // The offset is taken while all sizes are still in place. The movi list of a RIFF
             // AVIX part follows directly, so its size is 16 bytes in: "RIFF", size, "AVIX",
             // "LIST", then the size.
             const size_t part = RiffParts(f).back();
             Put32(f, part + 4, 0);
             Put32(f, part + 16, 0);
         }},
        // Without an index the movi lists are walked: that of the first
        // part stops where the RIFF AVIX starts.
        {"RIFF AVI and its movi list of size 0, a RIFF AVIX part after it, no index",
         Recipe(7, AnyAviIndex::OpenDml, 10, 5),
         [](std::vector<uint8_t>& f) {
             // With the super indexes emptied, only the walk can find the chunks. As neither the
             // RIFF part nor its movi list has a size, the walk has to notice the next RIFF header
             // by itself.
             EmptySuperIndexes(f);
             Put32(f, 4, 0);
             Put32(f, FirstMovi(f) - 4, 0);
         }},
        {"RIFF AVI and its movi list of size 0, a RIFF AVIX part after it", Recipe(7, AnyAviIndex::OpenDml, 10, 5),
         [](std::vector<uint8_t>& f) {
             // The same damage as in the case before, but with the indexes left usable, so that
             // both ways to the chunks are held to the same result.
             Put32(f, 4, 0);
             Put32(f, FirstMovi(f) - 4, 0);
         }},
        {"every RIFF part and movi list of size 0, no index", Recipe(8, AnyAviIndex::OpenDml, 10, 4),
         [](std::vector<uint8_t>& f) {
             EmptySuperIndexes(f);
             Put32(f, FirstMovi(f) - 4, 0);
             for (size_t part : RiffParts(f)) {
                 // The first part is skipped here because its first list is the header list, not a
                 // movi list. Its movi size was zeroed through FirstMovi above.
                 if (part > 0) Put32(f, part + 16, 0);
                 Put32(f, part + 4, 0);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnyAviContent content;
        const std::string path = Write("zero.avi", c.recipe, &content);
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        // Counted before the patch, since a part of size 0 would hide those after it from
        // RiffParts.
        const size_t parts = RiffParts(bytes).size();
        c.patch(bytes);
        ASSERT_TRUE(WriteFile(path, bytes));
        const Joined j = JoinOne(path);
        ASSERT_HR(S_OK, j.hr) << j.leftOut;
        EXPECT_EQ(content.chunks, j.chunks);
        // The joiner must still find the borders between parts: swallowing later parts into the
        // first would keep the chunks but give a smaller count here.
        EXPECT_EQ(parts, j.row.riffParts);
        EXPECT_EQ(0u, j.reading.strayIndexChunks);
        EXPECT_TRUE(j.row.omissions.empty());
    }
}

// The count's unit depends on the kind: index entries, index chunks or bytes. Each case does one
// kind of damage and expects exactly one omission, with its amount and with the video chunks that
// remain.
TEST_F(AnyLayoutAviJoinerTest, WhatTheJoinLeavesOutOfASegmentIsInItsReportRow) {
    const struct {
        const char* name;
        AnyAviRecipe recipe;
        void (*patch)(std::vector<uint8_t>&);
        OmissionKind kind;
        int64_t count;
        size_t videoChunks;
    } cases[] = {
        {"index entries past the end",
         [] {
             // The two added entries point outside the file and stand for no chunk, so all 6 real
             // video chunks must still be there.
             AnyAviRecipe r = Recipe(1, AnyAviIndex::Idx1);
             r.entriesPastEnd = 2;
             return r;
         }(),
         nullptr, OmissionKind::IndexEntries, 2, 6},
        {"a standard index claiming 64 MiB", Recipe(2, AnyAviIndex::OpenDml, 7, 3),
         [](std::vector<uint8_t>& f) {
             // A super index entry starts 32 bytes after the chunk's name and opens with the
             // offset of a standard index, whose size field is 4 bytes on. The 7 frames lie in
             // parts of 3, 3 and 1, so refusing the first part's index leaves 4 video chunks.
             const size_t indx = FirstIndx(f);
             Put32(f, static_cast<size_t>(Get32(f, indx + 32)) + 4, 64u << 20);
         },
         OmissionKind::IndexChunks, 1, 4},
        {"bytes after the last part", Recipe(3, AnyAviIndex::OpenDml, 6, 2),
         [](std::vector<uint8_t>& f) { f.insert(f.end(), 100, 'g'); }, OmissionKind::RiffBytes, 100, 6},
        {"a RIFF part of another form", Recipe(4, AnyAviIndex::Idx1),
         [](std::vector<uint8_t>& f) { f.insert(f.end(), std::begin(kRiffWaveHead), std::end(kRiffWaveHead)); },
         OmissionKind::RiffBytes, 12, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("cut.avi", c.recipe);
        if (c.patch) {
            std::vector<uint8_t> bytes = ReadWholeFile(path);
            c.patch(bytes);
            ASSERT_TRUE(WriteFile(path, bytes));
        }
        const Joined j = JoinOne(path);
        ASSERT_HR(S_OK, j.hr) << j.leftOut;
        // Exactly one row is asked for, so damage counted twice under two kinds would fail as
        // well.
        ASSERT_EQ(1u, j.row.omissions.size());
        EXPECT_EQ(c.kind, j.row.omissions[0].kind) << OmissionText(j.row.omissions[0]);
        EXPECT_EQ(c.count, j.row.omissions[0].count) << OmissionText(j.row.omissions[0]);
        ASSERT_FALSE(j.chunks.empty());
        EXPECT_EQ(c.videoChunks, j.chunks[0].size());
        // The overall report is built by hand from this one row, to check that a single omission
        // is enough to mark the whole load as incomplete.
        LoadReport report;
        report.entries = {j.row};
        EXPECT_TRUE(report.LeftSomethingOut());
    }
}

// A usable index for some parts must not stand for the whole file. Chunks in a part that no index
// names have to be added after the indexed ones, and since nothing is lost, no omission may be
// reported.
TEST_F(AnyLayoutAviJoinerTest, AMoviListNoIndexNamesIsIndexedByWalkingIt) {
    const struct {
        const char* name;
        AnyAviRecipe recipe;
        void (*patch)(std::vector<uint8_t>&);
        std::vector<uint8_t> videoChunkAdded;
    } cases[] = {
        {"the super indexes leave out the last RIFF part",
         Recipe(1, AnyAviIndex::OpenDml, 7, 3),
         [](std::vector<uint8_t>& f) {
             // Lowering the count in use by one drops the last entry without moving a byte. With 7
             // frames at 3 to a part, the seventh frame is then reachable only through a walk of
             // the last part.
             for (size_t at = 12, end = FirstMovi(f); at + 16 <= end; ++at)
                 if (std::memcmp(&f[at], "indx", 4) == 0) Put32(f, at + 12, Get32(f, at + 12) - 1);
         },
         {}},
        // idx1 indexes the first RIFF part only.
        {"idx1, then a RIFF AVIX part",
         Recipe(2, AnyAviIndex::Idx1, 5, 0, false),
         [](std::vector<uint8_t>& f) {
             // The sizes nest: the chunk holds 3 bytes and one pad byte not counted in its size,
             // the list 4 + 8 + 3 + 1 = 16, and the RIFF part 4 + 8 + 16 = 28. The walk must
             // deliver "xyz" without the pad byte.
             const uint8_t avix[] = {'R', 'I', 'F', 'F', 28, 0, 0, 0, 'A', 'V', 'I', 'X',
                                     'L', 'I', 'S', 'T', 16, 0, 0, 0, 'm', 'o', 'v', 'i',
                                     '0', '0', 'd', 'c', 3,  0, 0, 0, 'x', 'y', 'z', 0};
             f.insert(f.end(), std::begin(avix), std::end(avix));
         },
         {'x', 'y', 'z'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnyAviContent content;
        const std::string path = Write("unnamed.avi", c.recipe, &content);
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        c.patch(bytes);
        ASSERT_TRUE(WriteFile(path, bytes));
        const Joined j = JoinOne(path);
        ASSERT_HR(S_OK, j.hr) << j.leftOut;
        std::vector<std::vector<std::vector<uint8_t>>> want = content.chunks;
        // The recipe of this case has no audio, so stream 0 is the only one and the added chunk
        // goes to its end.
        if (!c.videoChunkAdded.empty()) want[0].push_back(c.videoChunkAdded);
        EXPECT_EQ(want, j.chunks);
        EXPECT_EQ(0u, j.reading.strayIndexChunks);
        EXPECT_TRUE(j.row.omissions.empty());
    }
}

TEST_F(AnyLayoutAviJoinerTest, ASuperIndexNamingOneChunkManyTimesReadsItOnce) {
    // 1000 entries, each naming the video stream's one standard index: read
    // once its chunks are there once; claiming 64 MiB in a small file, it is
    // refused before anything is allocated for it.
    for (const bool huge : {false, true}) {
        SCOPED_TRACE(huge ? "claiming 64 MiB" : "a real standard index");
        AnyAviRecipe r = Recipe(1, AnyAviIndex::OpenDml, 6);
        // Makes room for 1000 entries in the super index, so that the copies below stay within its
        // chunk and overwrite nothing behind it.
        r.superIndexRoom = 1000;
        AnyAviContent content;
        const std::string path = Write("hostile.avi", r, &content);
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        const size_t indx = FirstIndx(bytes);
        // The low half of the first entry's 64-bit offset, which is enough for a file this small.
        const uint32_t ix = Get32(bytes, indx + 32);
        Put32(bytes, indx + 12, 1000);
        // Entry 0 is the source, so copying starts at 1. Entries are 16 bytes wide from byte 32
        // on, which puts the last copy at indx + 32 + 16 * 999.
        for (size_t e = 1; e < 1000; ++e) std::memcpy(&bytes[indx + 32 + 16 * e], &bytes[indx + 32], 16);
        if (huge) Put32(bytes, ix + 4, 64u << 20);
        ASSERT_TRUE(WriteFile(path, bytes));
        const Joined j = JoinOne(path);
        ASSERT_HR(S_OK, j.hr) << j.leftOut;
        ASSERT_EQ(2u, j.chunks.size());
        // Reading the index once per entry would give 6000 video chunks instead of 6. When the
        // index is refused there are none, yet the segment is still joined for its audio.
        EXPECT_EQ(huge ? 0u : 6u, j.chunks[0].size());
        EXPECT_EQ(content.chunks[1], j.chunks[1]);
        // A thousand entries naming the same refused index make one omission, not a thousand.
        EXPECT_EQ(huge ? 1u : 0u, j.row.omissions.size());
    }
}

// The same path is loaded twice, first cut short and then complete. Each load uses a new joiner,
// so the second result can owe nothing to the first.
TEST_F(AnyLayoutAviJoinerTest, ASegmentStillBeingWrittenServesWhatIsWholeAndALaterLoadMore) {
    AnyAviContent content;
    const std::string path = Write("live.avi", Recipe(1, AnyAviIndex::Idx1, 6), &content);
    const std::vector<uint8_t> whole = ReadWholeFile(path);
    // The capture is inside the last audio chunk, its index not written yet.
    ASSERT_TRUE(
        WriteFile(path, std::vector<uint8_t>(whole.begin(), whole.begin() + content.indexChunks.back().first - 5)));
    const Joined live = JoinOne(path);
    ASSERT_HR(S_OK, live.hr) << live.leftOut;
    EXPECT_TRUE(live.row.beingWritten);
    EXPECT_EQ(content.chunks[0], live.chunks[0]);
    // Only the audio stream loses a chunk, because the last chunk before the index is an audio
    // one. The half that is there is not served.
    EXPECT_EQ(content.chunks[1].size() - 1, live.chunks[1].size());

    ASSERT_TRUE(WriteFile(path, whole));
    const Joined finished = JoinOne(path);
    ASSERT_HR(S_OK, finished.hr) << finished.leftOut;
    EXPECT_FALSE(finished.row.beingWritten);
    // Once the idx1 is present it is used again, in place of the walk that served the unfinished
    // file.
    EXPECT_EQ(avi::IndexKind::Idx1, finished.index);
    EXPECT_EQ(content.chunks, finished.chunks);
}

// A walk has to take over not only when an index is absent but also when it is incomplete: using
// the entries that are left of a cut idx1 would silently drop the chunks they no longer name.
TEST_F(AnyLayoutAviJoinerTest, ASegmentWithoutAUsableIndexIsIndexedByWalkingItsMoviList) {
    // Where the capture stopped: at the idx1 (nothing of the movi list lost),
    // inside the idx1 (the entries left name only some of the chunks),
    // inside the last chunk, before any chunk; an OpenDML file whose super
    // indexes name nothing.
    constexpr int kKeepWhole = 1 << 20;
    const struct {
        const char* name;
        AnyAviIndex index;
        uint32_t frames;
        int endFromIndex;  // where the file ends, from its last index chunk; kKeepWhole empties the super indexes
        size_t audioChunksLost;
        bool omission;
        bool riffSizeUnset;
        bool beingWritten;  // a file cut short, or with its RIFF size unset, was still being written
    } cases[] = {
        {"cut at its idx1", AnyAviIndex::Idx1, 6, 0, 0, false, false, true},
        // 14 entries of 16 bytes after the chunk header, in file order.
        {"cut inside entry 10 of its 14 idx1 entries", AnyAviIndex::Idx1, 7, 8 + 9 * 16 + 7, 0, false, false, true},
        {"cut after entry 10 of its 14 idx1 entries", AnyAviIndex::Idx1, 7, 8 + 10 * 16, 0, false, false, true},
        {"cut inside its last chunk", AnyAviIndex::Idx1, 6, -5, 1, true, false, true},
        {"cut at its idx1, its RIFF size unset", AnyAviIndex::Idx1, 6, 0, 0, false, true, true},
        {"super indexes naming nothing", AnyAviIndex::OpenDml, 6, kKeepWhole, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnyAviContent content;
        const std::string path = Write("walk.avi", Recipe(1, c.index, c.frames), &content);
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        if (c.endFromIndex != kKeepWhole) {
            // endFromIndex counts from the start of the last index chunk. 0 removes exactly that
            // chunk, -5 also takes 5 bytes of the chunk before it, and 8 + 9 * 16 + 7 = 159 keeps
            // the chunk header, nine whole entries and 7 bytes of the tenth.
            bytes.resize(static_cast<size_t>(content.indexChunks.back().first + c.endFromIndex));
        } else {
            EmptySuperIndexes(bytes);
        }
        if (c.riffSizeUnset) Put32(bytes, 4, 0);
        ASSERT_TRUE(WriteFile(path, bytes));
        const Joined j = JoinOne(path);
        ASSERT_HR(S_OK, j.hr) << j.leftOut;
        EXPECT_EQ(avi::IndexKind::Rebuilt, j.index);
        EXPECT_TRUE(j.row.indexRebuilt);
        EXPECT_EQ(c.beingWritten, j.row.beingWritten);
        // The text shown to the user has to agree with the flag in both directions, so a finished
        // file without an index must not be called unfinished.
        EXPECT_EQ(c.beingWritten, LeftOutText(j.row).find("still being written at the load") != std::string::npos)
            << LeftOutText(j.row);
        std::vector<std::vector<std::vector<uint8_t>>> want = content.chunks;
        // Chunks are lost from the end of the audio stream, which holds the last chunk in the
        // file. The video stream is compared whole in each case.
        want[1].resize(want[1].size() - c.audioChunksLost);
        EXPECT_EQ(want, j.chunks);
        EXPECT_EQ(0u, j.reading.strayIndexChunks);
        EXPECT_EQ(0u, j.reading.cutChunks) << "the chunk left out is still in the movi list";
        ASSERT_EQ(c.omission ? 1u : 0u, j.row.omissions.size());
        if (c.omission) {
            EXPECT_EQ(OmissionKind::Chunks, j.row.omissions[0].kind);
        }
    }
    {
        // An OpenDML file cut inside the last audio chunk of its second part,
        // before that part's standard indexes: its first part by its index,
        // the rest of its chunks from a walk, the cut one left out.
        SCOPED_TRACE("OpenDML cut before its second part's index");
        AnyAviContent content;
        const std::string path = Write("cut-odml.avi", Recipe(3, AnyAviIndex::OpenDml, 9, 3), &content);
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        // Each part has one standard index per stream, so entries 0 and 1 belong to the first part
        // and entry 2 is the first of the second part. Ending 10 bytes before it cuts the audio
        // chunk in front.
        bytes.resize(static_cast<size_t>(content.indexChunks[2].first - 10));
        ASSERT_TRUE(WriteFile(path, bytes));
        const Joined j = JoinOne(path);
        ASSERT_HR(S_OK, j.hr) << j.leftOut;
        EXPECT_EQ(avi::IndexKind::OpenDml, j.index);
        std::vector<std::vector<std::vector<uint8_t>>> want = content.chunks;
        // Two parts of 3 frames remain of three, which gives 6 video chunks, and 5 audio chunks as
        // the sixth is cut.
        want[0].resize(6);
        want[1].resize(5);
        EXPECT_EQ(want, j.chunks);
        EXPECT_EQ(0u, j.reading.strayIndexChunks);
        EXPECT_EQ(0u, j.reading.cutChunks);
        std::vector<OmissionKind> kinds;
        for (const Omission& o : j.row.omissions) kinds.push_back(o.kind);
        // The vectors are compared in order: first the cut chunk, then the standard indexes that
        // can no longer be read.
        EXPECT_EQ((std::vector<OmissionKind>{OmissionKind::Chunks, OmissionKind::IndexChunks}), kinds);
    }
    // A movi list cut before its first chunk yields nothing: left out, saying so.
    AnyAviContent content;
    const std::string path = Write("empty.avi", Recipe(2, AnyAviIndex::Idx1), &content);
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    // Keeps the header, the 12 bytes that open the movi list and 4 bytes of the first chunk's
    // header. There is a list to walk, but not one complete chunk header in it.
    bytes.resize(content.headerBytes + 12 + 4);
    ASSERT_TRUE(WriteFile(path, bytes));
    const Joined j = JoinOne(path);
    EXPECT_HR(E_INVALIDARG, j.hr);
    EXPECT_EQ(
        "it has no index (neither OpenDML indexes nor idx1), and walking its movi lists found no chunk of its streams",
        j.leftOut);
}

// The first segment sets the stream format, and what follows is measured against it. A segment
// that does not fit is left out without failing the build or stopping those after it.
TEST_F(AnyLayoutAviJoinerTest, LeavesOutWhatDiffersAndSaysWhy) {
    AnyAviRecipe wider = Recipe(2, AnyAviIndex::Idx1);
    wider.width = 64;
    AnyAviRecipe slower = Recipe(3, AnyAviIndex::Idx1);
    slower.sampleRate = 11025;
    const std::string first = Write("first.avi", Recipe(1, AnyAviIndex::Idx1));
    const std::string garbage = folder.File("garbage.avi");
    // The text holds zero bytes, so its length comes from sizeof less the closing zero. It is a
    // proper RIFF header with a form other than AVI.
    const char wave[] = "RIFF\x10\0\0\0WAVEfmt nothing here";
    ASSERT_TRUE(WriteFile(garbage, wave, sizeof wave - 1));
    const std::string empty = folder.File("empty.avi");
    ASSERT_TRUE(WriteFile(empty, "", 0));
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {Write("wider.avi", wider), "stream 0 (vids): frame width 64, the first segment's 32"},
        {Write("slower.avi", slower), "stream 1 (auds): sample rate 11025, the first segment's 8000"},
        {Write("silent.avi", Recipe(4, AnyAviIndex::Idx1, 6, 0, false)), "1 streams, the first segment 2"},
        {garbage, "it is not a RIFF AVI file"},
        {empty, "it is empty (0 bytes)"},
        {folder.File("missing.avi"), "it cannot be opened"},
    };
    // The list is the first file, the six cases, then the last file. Case i therefore stands at
    // list index i + 1, which the reasons are looked up by.
    SegmentList list{first};
    for (const auto& c : cases) list.push_back(c.path);
    const std::string last = Write("last.avi", Recipe(5, AnyAviIndex::Idx1));
    list.push_back(last);

    AnyLayoutAviJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build(list));
    EXPECT_EQ(2, joiner.SegmentCount());
    EXPECT_EQ("", joiner.LeftOutReason(0));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].reason, joiner.LeftOutReason(i + 1)) << cases[i].path;
    int listIndex = -1;
    // SegmentInfo counts joined segments, not list entries. Joined segment 1 is the last file, at
    // list index 7, because the six between were left out.
    ASSERT_TRUE(joiner.SegmentInfo(1, &listIndex, nullptr, nullptr));
    EXPECT_EQ(static_cast<int>(list.size()) - 1, listIndex);
}

// A segment the platform fails to size or read while its layout is walked is
// left out as a read failure with the platform's cause, whichever read it
// was: a walk that took a failed read for "not there" saw no file.
TEST_F(AnyLayoutAviJoinerTest, APlatformFailureWhileWalkingASegmentLeavesItOutWithItsCause) {
    // Frames large enough to put its index past the header region, which
    // comes in one read.
    AnyAviRecipe large = Recipe(1, AnyAviIndex::OpenDml);
    large.frameBytes = 40000;
    const SegmentList list{Write("a.avi", large), Write("b.avi", Recipe(2, AnyAviIndex::Idx1)),
                           Write("c.avi", Recipe(3, AnyAviIndex::Idx1))};
    // passReads is how many reads succeed before failReads of them fail, while failSizes makes
    // size queries fail. One read passed and one failed thus hits the read after the header
    // region.
    const struct {
        const char* where;
        int passReads, failReads, failSizes;
    } cases[] = {
        {"its size", 0, 0, 1},
        {"its header region", 0, 1, 0},
        {"its index, further on", 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        fault::Reset();
        fault::Plan().passReads = c.passReads;
        fault::Plan().failReads = c.failReads;
        fault::Plan().failSizes = c.failSizes;
        AnyLayoutAviJoiner joiner;
        const HRESULT built = joiner.Build(list);
        // The plan is shared state outside the joiner. It is cleared before the first assertion,
        // because an ASSERT that fails leaves the test at once and would carry the faults into the
        // next one.
        fault::Reset();
        ASSERT_HR(S_OK, built);
        EXPECT_EQ(2, joiner.SegmentCount());
        ASSERT_EQ(3u, joiner.Outcomes().size());
        // Row 0 is the segment that was hit. Losing the first segment must not lose the list: the
        // other two are still joined, although the format is normally taken from the first.
        const SegmentEntryReport& row = joiner.Outcomes()[0];
        EXPECT_EQ(EntryReason::ReadFailed, row.reason) << EntryReasonKey(row.reason);
        EXPECT_EQ(FileCause::IoError, row.error.cause) << FileCauseText(row.error.cause);
        EXPECT_EQ(EntryReason::Accepted, joiner.Outcomes()[1].reason);
    }
}

TEST_F(AnyLayoutAviJoinerTest, CutsIndexEntriesOutsideTheFileAndReportsThem) {
    for (AnyAviIndex index : {AnyAviIndex::Idx1, AnyAviIndex::OpenDml}) {
        AnyAviRecipe r = Recipe(1, index);
        r.entriesPastEnd = 2;
        AnyAviContent content;
        const std::string path = Write("cut.avi", r, &content);
        AnyLayoutAviJoiner joiner;
        ASSERT_HR(S_OK, joiner.Build({path}));
        ASSERT_NE(nullptr, joiner.Details(0));
        // The cut entries are counted for the segment as a whole, not per stream, and the 6 real
        // video chunks are untouched by the cut.
        EXPECT_EQ(2u, joiner.Details(0)->cutEntries);
        EXPECT_EQ(6u, joiner.Details(0)->streams[0].chunks);
        // The report's row says the same, for the outputs that show it.
        ASSERT_EQ(1u, joiner.Outcomes().size());
        const SegmentEntryReport& row = joiner.Outcomes()[0];
        EXPECT_EQ(index == AnyAviIndex::Idx1 ? SegmentIndex::Idx1 : SegmentIndex::OpenDml, row.index);
        EXPECT_EQ(2, row.cutEntries);
        ASSERT_FALSE(row.streams.empty());
        EXPECT_EQ(6, row.streams[0].chunks);
        EXPECT_EQ(AviJoinerUsed::AnyLayout, joiner.Facts().aviJoiner);
        // content lists only chunks that exist in the file, so equality also shows that nothing
        // was served for the entries past the end.
        EXPECT_EQ(content.chunks, ReadOpenDml(ReadAll(joiner)).chunks);
    }
}

TEST_F(AnyLayoutAviJoinerTest, NoUsableSegmentFailsWithInvalidArg) {
    const std::string garbage = folder.File("garbage.avi");
    // Four bytes are less than the 12 of a RIFF header, so the form type cannot even be read.
    ASSERT_TRUE(WriteTextFile(garbage, "RIFF"));
    AnyLayoutAviJoiner joiner;
    EXPECT_HR(E_INVALIDARG, joiner.Build({garbage, folder.File("missing.avi")}));
    // The same joiner is built again after a failure, this time with an empty list, which gives
    // the same result as a list with nothing usable in it.
    EXPECT_HR(E_INVALIDARG, joiner.Build({}));
    // Preset to 1 so that the 0 expected below proves the failed read wrote its count.
    uint32_t delivered = 1;
    uint8_t byte = 0;
    EXPECT_HR(E_FAIL, joiner.Read(&byte, 1, &delivered));
    EXPECT_EQ(0u, delivered);
}

// Locate and the copier's FileRangeAt name the same file range for every byte.
TEST_F(AnyLayoutAviJoinerTest, LocateNamesTheFileOffsetOfEveryByteFromASegment) {
    const SegmentList list = {Write("a.avi", Recipe(1, AnyAviIndex::Idx1)),
                              Write("b.avi", Recipe(2, AnyAviIndex::OpenDml, 6, 2))};
    AnyLayoutAviJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build(list));
    const std::vector<uint8_t> all = ReadAll(joiner);
    std::vector<std::vector<uint8_t>> files;
    for (const std::string& path : list) {
        std::ifstream in(path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<int> located(list.size(), 0);
    // Samples one position in 61 to keep the test short. From each position the whole remaining
    // range is compared, so many more bytes than those sampled are covered.
    for (size_t at = 0; at < all.size(); at += 61) {
        // The outputs start at 7, a value none of the expected results below for made bytes has,
        // so an output left unset is noticed.
        int segment = 7;
        int64_t inFile = 7, left = 7;
        joiner.Locate(static_cast<int64_t>(at), &segment, &inFile, &left);
        const ReadOnlyFile* rangeFile = nullptr;
        int64_t rangeOffset = 0, rangeLength = 0;
        const bool ranged = joiner.FileRangeAt(static_cast<int64_t>(at), &rangeFile, &rangeOffset, &rangeLength);
        EXPECT_EQ(segment >= 0, ranged) << "at " << at;
        // Bytes the joiner makes itself, such as headers and indexes, come from no file: the
        // segment is -1, offset and length are 0, and FileRangeAt returns false.
        if (segment < 0) {
            EXPECT_EQ(0, inFile);
            EXPECT_EQ(0, left);
            continue;
        }
        EXPECT_EQ(joiner.SegmentFileAt(segment), rangeFile) << "at " << at;
        EXPECT_EQ(inFile, rangeOffset) << "at " << at;
        EXPECT_EQ(left, rangeLength) << "at " << at;
        int listIndex = -1;
        // Locate gives the joined segment's number, while the files here are kept by list
        // position, so one has to be turned into the other.
        ASSERT_TRUE(joiner.SegmentInfo(segment, &listIndex, nullptr, nullptr)) << "at " << at;
        const std::vector<uint8_t>& file = files[static_cast<size_t>(listIndex)];
        // These three bounds come before the comparison because memcmp would otherwise run past
        // one of the two buffers. A range of length 0 would also leave a copier stuck at one
        // place.
        ASSERT_GT(left, 0) << "at " << at;
        ASSERT_LE(inFile + left, static_cast<int64_t>(file.size())) << "at " << at;
        ASSERT_LE(at + static_cast<size_t>(left), all.size()) << "at " << at;
        EXPECT_EQ(0, std::memcmp(&all[at], &file[static_cast<size_t>(inFile)], static_cast<size_t>(left)))
            << "at " << at << ": not the bytes of " << list[static_cast<size_t>(listIndex)] << " at " << inFile;
        ++located[static_cast<size_t>(listIndex)];
    }
    // Without this check the loop could pass by taking the bytes of a segment for made ones and
    // skipping them.
    for (size_t i = 0; i < located.size(); ++i) EXPECT_GT(located[i], 0) << list[i];
    int segment = 7;
    int64_t inFile = 7, left = 7;
    joiner.Locate(0, &segment, &inFile, &left);
    EXPECT_EQ(-1, segment) << "the header is made here";
}

// A position past the end is a valid place to stand, with nothing to read there, while a negative
// one is refused. A read at the end is a success with a short count, not an error.
TEST_F(AnyLayoutAviJoinerTest, SeekAndReadAtTheEdges) {
    AnyLayoutAviJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build({Write("a.avi", Recipe(1, AnyAviIndex::Idx1))}));
    const int64_t total = joiner.TotalLength();
    EXPECT_HR(E_INVALIDARG, joiner.Seek(-1));
    EXPECT_HR(S_OK, joiner.Seek(total + 100));
    EXPECT_EQ(0, joiner.Available());
    uint8_t buffer[16];
    uint32_t delivered = 99;
    EXPECT_HR(S_OK, joiner.Read(buffer, sizeof buffer, &delivered));
    EXPECT_EQ(0u, delivered);
    // Three bytes before the end, a request for 16 delivers 3.
    EXPECT_HR(S_OK, joiner.Seek(total - 3));
    EXPECT_HR(S_OK, joiner.Read(buffer, sizeof buffer, &delivered));
    EXPECT_EQ(3u, delivered);
    EXPECT_HR(E_POINTER, joiner.Read(buffer, 1, nullptr));
}

#ifndef _WIN32
// (Windows lets nobody write a segment file the joiner holds open.)
TEST_F(AnyLayoutAviJoinerTest, ASegmentThatShrankEndsTheReadWhereItsBytesEnd) {
    const std::string a = Write("a.avi", Recipe(1, AnyAviIndex::Idx1));
    const std::string b = Write("b.avi", Recipe(2, AnyAviIndex::Idx1));
    AnyLayoutAviJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build({a, b}));
    const std::vector<uint8_t> before = ReadAll(joiner);
    std::vector<uint8_t> bytes = ReadWholeFile(a);
    // The joiner keeps the chunk positions it found during Build, so after this cut some of them
    // point past the end of the first file.
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(WriteFile(a, bytes));
    std::vector<uint8_t> after(before.size(), 0);
    ASSERT_HR(S_OK, joiner.Seek(0));
    uint32_t delivered = 0;
    // One request for the whole virtual file has to stop inside the first segment. Going on with
    // the second segment's bytes would put them at the wrong offsets, which the comparison with
    // the earlier bytes below would show.
    EXPECT_HR(S_OK, joiner.Read(after.data(), static_cast<uint32_t>(after.size()), &delivered));
    EXPECT_LT(delivered, after.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + delivered, before.begin()));
}
#endif

// The reads a build and the layout choice make of a segment, on storage
// where every one is a round trip: the header region in one read, each index
// chunk the super index names in one, an idx1 in one after the chunk header
// that ends the movi list. Large frames put the indexes past the header
// region; small ones leave everything in it. The idx1's first entries are
// checked against the chunk headers they name (is the offset from the movi
// list or from the file's start?): each one past the header region is one
// read more.
TEST_F(AnyLayoutAviJoinerTest, EachSegmentIsReadInAsFewRequestsAsItsLayoutAllows) {
    // Video only and 40000 bytes to a frame, so that the reads counted come from the layout and
    // not from a second stream.
    auto big = [](AnyAviIndex index, uint32_t framesPerPart, uint32_t frames = 4) {
        AnyAviRecipe r = Recipe(5, index, frames, framesPerPart, false);
        r.frameBytes = 40000;
        return r;
    };
    DvSegmentRecipe dv;
    dv.frames = 2;
    const std::string fixed = folder.File("fixed.avi");
    ASSERT_TRUE(WriteDvAviSegment(fixed, dv, PatternDvFrames(), 0));
    const struct {
        const char* name;
        // The exact number of reads Build may make, or -1 where this joiner is not the one to
        // build the file. Going from 4 to 20 frames with idx1 raises it only from 7 to 15, since
        // the check of the entries stops early.
        std::string path;
        int buildReads;
        int choiceReads;
    } cases[] = {
        {"small, idx1", Write("small1.avi", Recipe(1, AnyAviIndex::Idx1)), 1, 1},
        {"small, OpenDML", Write("small2.avi", Recipe(2, AnyAviIndex::OpenDml)), 1, 1},
        // And each further RIFF part one read of its two list headers.
        {"large, OpenDML in two parts", Write("big1.avi", big(AnyAviIndex::OpenDml, 2)), 4, 1},
        {"large, OpenDML in one part", Write("big2.avi", big(AnyAviIndex::OpenDml, 0)), 2, 1},
        {"large, idx1", Write("big3.avi", big(AnyAviIndex::Idx1, 0)), 7, 1},
        // Eight entries that agree settle it: the other eight are not read.
        {"large, idx1 of many entries", Write("big4.avi", big(AnyAviIndex::Idx1, 0, 20)), 15, 1},
        {"the fixed DV layout", fixed, -1, 1},
    };
    // A number far above what a build needs, so no read fails. passReads goes down by one with
    // each read, and the difference is the count: after 7 reads 1048569 of 1048576 are left.
    constexpr int kCounted = 1 << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened before the counter is set, so that only the reads of the choice itself are
        // counted.
        ReadOnlyFile file = ReadOnlyFile::Open(c.path);
        ASSERT_TRUE(file.IsOpen());
        fault::Plan().passReads = kCounted;
        (void)ChooseAviLayout(file);
        EXPECT_EQ(c.choiceReads, kCounted - fault::Plan().passReads.load());
        fault::Reset();
        if (c.buildReads < 0) continue;
        AnyLayoutAviJoiner joiner;
        // One file at a time: every read is this build's own.
        joiner.SetFilesInFlight(1);
        fault::Plan().passReads = kCounted;
        const HRESULT built = joiner.Build({c.path});
        // Taken before Reset, which would wipe the counter.
        const int reads = kCounted - fault::Plan().passReads.load();
        fault::Reset();
        ASSERT_HR(S_OK, built);
        EXPECT_EQ(c.buildReads, reads);
    }
}

// Anything that does not clearly show another layout goes to the joiner for the fixed layout,
// including a file that cannot be opened. A caller so gets a joiner in each of these cases, and
// the reason for a failure comes from its Build.
TEST_F(AnyLayoutAviJoinerTest, TheFirstSegmentsLayoutChoosesTheJoiner) {
    const std::string any = Write("any.avi", Recipe(1, AnyAviIndex::Idx1));
    DvSegmentRecipe dv;
    dv.frames = 2;
    const std::string fixed = folder.File("fixed.avi");
    ASSERT_TRUE(WriteDvAviSegment(fixed, dv, PatternDvFrames(), 0));
    const std::string bare = folder.File("bare.avi");
    // An AVI whose header and movi lists cannot be found.
    const char header[] = "RIFF\x04\0\0\0AVI ";
    // Just the 12 bytes of a RIFF AVI header, with a size of 4 that covers only the form type.
    ASSERT_TRUE(WriteFile(bare, header, sizeof header - 1));
    const struct {
        std::string first;
        AviLayoutKind kind;
    } cases[] = {
        {any, AviLayoutKind::Any},
        {fixed, AviLayoutKind::Fixed},
        {bare, AviLayoutKind::Fixed},
        {folder.File("missing.avi"), AviLayoutKind::Fixed},
    };
    for (const auto& c : cases) {
        ReadOnlyFile first = ReadOnlyFile::Open(c.first);
        EXPECT_EQ(c.kind, ChooseAviLayout(first)) << c.first;
        // Opened afresh so that MakeAviJoiner is given a file in the same state as ChooseAviLayout
        // was, not one already used.
        first = ReadOnlyFile::Open(c.first);
        const std::unique_ptr<SegmentJoiner> joiner = MakeAviJoiner(first);
        const bool anyJoiner = dynamic_cast<AnyLayoutAviJoiner*>(joiner.get()) != nullptr;
        // Both casts are checked, so a null pointer or a third kind of joiner would fail one of
        // them.
        EXPECT_EQ(c.kind == AviLayoutKind::Any, anyJoiner);
        EXPECT_EQ(c.kind == AviLayoutKind::Fixed, dynamic_cast<AviSegmentJoiner*>(joiner.get()) != nullptr);
    }
}

}  // namespace
}  // namespace qm::test
