// What a load reports for each entry of its list, and why, through the core.
#include "joiners/LoadReport.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "joiners/FixedDvAviLayout.h"
#include "core/MediaSubtypes.h"
#include "core/ReadSegmentList.h"
#include "core/SegmentSourceCore.h"
#include "tests/fixtures/AnyAviWriter.h"
#include "tests/fixtures/DvAviWriter.h"
#include "tests/fixtures/DvFrameSource.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Runs a segment list from disk through the reader and the core, and gives each test the finished
// report to compare. The fault plan belongs to the whole process rather than to the fixture, so a
// hook left in it would act on the next test's opens. One core serves all the loads of a test, one
// after another.
class LoadReportTest : public ::testing::Test {
protected:
    void SetUp() override { fault::Reset(); }
    // Some hooks hold references to locals of a test body, so none may stay in the plan once the
    // body has ended, early return included.
    void TearDown() override { fault::Reset(); }

    // Reads the list and loads it, as the tool does; the report of the load.
    LoadReport Load(const std::string& listName) {
        // The result of the read is not looked at here: what went wrong is noted in the report,
        // which goes on to the core with the list. A list that cannot be read therefore takes the
        // same path as a good one. The report comes back by value, so a later load does not change
        // one already taken.
        SegmentList list;
        LoadReport report;
        ReadSegmentList(listName, &list, &report);
        core.LoadSegmentList(list, report);
        return core.LastReport();
    }

    // Members are destroyed in reverse order, so the core goes before the folder that its loaded
    // segments lie in.
    TempFolder folder;
    SegmentSourceCore core;
};

// The name is a bare pointer: a row built from a std::string's c_str() needs that string to live
// until ExpectRows returns.
struct Expected {
    const char* name;
    EntryState state;
    EntryReason reason;
    LayoutCheck check;
};

// Compares row by row in list order, skipped entries included, since the report keeps a row for
// each of them. The size check guards the indexing below; being an ASSERT in a helper, it ends
// this function and not the calling test.
void ExpectRows(const LoadReport& report, const std::vector<Expected>& rows) {
    ASSERT_EQ(rows.size(), report.entries.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const SegmentEntryReport& e = report.entries[i];
        // The entry's path has the folder in front of the listed name, so the name is looked for
        // inside it rather than compared whole.
        EXPECT_NE(std::string::npos, e.path.find(rows[i].name));
        EXPECT_EQ(rows[i].state, e.state) << EntryStateText(e.state);
        EXPECT_EQ(rows[i].reason, e.reason) << EntryReasonText(e);
        EXPECT_EQ(rows[i].check, e.check) << LayoutCheckKey(e.check);
        if (e.state == EntryState::Accepted) {
            EXPECT_GT(e.size, 0);
            EXPECT_GE(e.start, 0);
        } else {
            // A skipped entry has no place in the joined file, and -1 says so; 0 would be the
            // place of a real first segment.
            EXPECT_EQ(-1, e.start);
        }
    }
}

// Short names keep each expected row of the tables below on one line.
constexpr auto A = EntryState::Accepted;
constexpr auto S = EntryState::Skipped;
constexpr auto N = LayoutCheck::None;

// One list holds two good segments with each kind of bad entry around them, so a single load shows
// both that every reason is told apart and that the bad entries do not disturb the join.
TEST_F(LoadReportTest, EachDvEntryCarriesItsReason) {
    test::PatternDvFrames frames;
    test::DvSegmentRecipe recipe;
    recipe.frames = 3;
    ASSERT_TRUE(test::WriteDvAviSegment(folder.File("good1.avi"), recipe, frames, 0));
    // The last argument goes on from good1: three frames from 0, then three from 3.
    ASSERT_TRUE(test::WriteDvAviSegment(folder.File("good2.avi"), recipe, frames, 3));
    ASSERT_TRUE(test::WritePatternFile(folder.File("short.avi"), 0x8000, 1));
    // Of the right length, but another writer's header: no RIFF form.
    ASSERT_TRUE(test::WritePatternFile(folder.File("other.avi"), 0x20000, 2));
    // A RIFF AVI whose header ends where another writer ends it.
    std::vector<uint8_t> foreign = test::ReadWholeFile(folder.File("good1.avi"));
    // Clears the 12 bytes up to 0x8000 (0x8000 - 0x7ff4 = 12). The RIFF form at the start stays as
    // it was, so the layout check gets past RiffForm and the entry is refused for HeaderSize
    // instead.
    std::fill(foreign.begin() + 0x7ff4, foreign.begin() + 0x8000, uint8_t{0});
    foreign[avi::kSuperEntries] = 0xff;
    foreign[avi::kSuperEntries + 1] = 0xff;
    ASSERT_TRUE(test::WriteFile(folder.File("foreign.avi"), foreign));
    ASSERT_TRUE(test::WriteFile(folder.File("empty.avi"), "", 0));
    fs::create_directory(folder.File("folder.avi"));
    // good1 comes first, where the stream's type is probed. good2 comes after the bad entries, so
    // its start shows whether any of them took up room.
    ASSERT_TRUE(test::WriteSegmentListFile(
        folder.File("take.dzl"),
        {"good1.avi", "missing.avi", "folder.avi", "short.avi", "other.avi", "foreign.avi", "good2.avi", "empty.avi"}));
    const LoadReport report = Load(folder.File("take.dzl"));
    EXPECT_HR(S_OK, report.result);
    EXPECT_TRUE(report.subtype == MEDIASUBTYPE_Avi);
    ExpectRows(report, {{"good1.avi", A, EntryReason::Accepted, N},
                        {"missing.avi", S, EntryReason::Missing, N},
                        {"folder.avi", S, EntryReason::NotRegularFile, N},
                        {"short.avi", S, EntryReason::TooShort, N},
                        {"other.avi", S, EntryReason::NotLayout, LayoutCheck::RiffForm},
                        {"foreign.avi", S, EntryReason::NotLayout, LayoutCheck::HeaderSize},
                        {"good2.avi", A, EntryReason::Accepted, N},
                        {"empty.avi", S, EntryReason::TooShort, N}});
    // Both entries carry TooShort; the text alone tells a file of no bytes from one that is merely
    // too small.
    EXPECT_EQ("shorter than the layout needs", EntryReasonText(report.entries[3]));
    EXPECT_EQ("empty (0 bytes)", EntryReasonText(report.entries[7]));
    EXPECT_EQ(FileCause::NotFound, report.entries[1].error.cause);
    EXPECT_EQ(FileCause::IsFolder, report.entries[2].error.cause);
    EXPECT_EQ(2, report.AcceptedCount());
    // good2 begins exactly where good1 ends, although five skipped entries stand between them in
    // the list.
    EXPECT_EQ(report.entries[0].size, report.entries[6].start - report.entries[0].start);
    EXPECT_EQ(3, report.entries[0].frames);
    EXPECT_EQ(6, report.stream.frameCount);
    EXPECT_EQ(2, report.stream.indexChunks);
    EXPECT_EQ(TvSystem::Pal, report.stream.system);
    // Six PAL frames at 25 a second last 0.24 seconds, which is 2400000 units of 100 ns.
    EXPECT_EQ(2400000, report.stream.duration);
    EXPECT_EQ(720u, report.stream.width);
    EXPECT_EQ(576u, report.stream.height);
    // The cast comes before the division: dividing whole numbers would drop the fraction and let a
    // rate such as 25.9 pass for 25.
    EXPECT_EQ(25.0, double(report.stream.rateNumerator) / report.stream.rateDenominator);
    EXPECT_EQ(core.Stream().Size(nullptr), report.totalLength);
}

TEST_F(LoadReportTest, OpenFailuresAndTheLimitAreTold) {
    // Only the first three of the 1003 names get a file. The limit counts entries of the list and
    // not accepted segments: entry 999 is still looked for and found missing, while entries 1000
    // to 1002 are past the limit, 1003 - 1000 = 3.
    std::vector<std::string> names;
    for (int i = 0; i < 1003; ++i) names.push_back("s" + std::to_string(i) + ".mpg");
    const std::vector<uint8_t> pack = test::ProgramStreamBytes(8, 1);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(test::WriteFile(folder.File(names[i]), pack.data(), pack.size()));
    ASSERT_TRUE(test::WriteSegmentListFile(folder.File("many.mzl"), names));
    LoadReport report = Load(folder.File("many.mzl"));
    ASSERT_EQ(1003u, report.entries.size());
    EXPECT_TRUE(report.truncated);
    EXPECT_EQ(3, report.entriesPastLimit);
    EXPECT_EQ(EntryReason::Accepted, report.entries[2].reason);
    EXPECT_EQ(EntryReason::Missing, report.entries[999].reason);
    // These files do not exist either, yet the reason given is the limit and not Missing.
    for (size_t i = 1000; i < 1003; ++i) EXPECT_EQ(EntryReason::BeyondLimit, report.entries[i].reason) << i;

    ASSERT_TRUE(test::WriteSegmentListFile(folder.File("three.mzl"), {names[0], names[1], names[2]}));
    // The third segment fails to open for a cause other than its absence.
    fault::Plan().failOpen = [](const std::string& path) { return path.find("s2.mpg") != std::string::npos; };
    report = Load(folder.File("three.mzl"));
    fault::Reset();
    EXPECT_EQ(EntryReason::CannotOpen, report.entries[2].reason);
    EXPECT_EQ(FileCause::IoError, report.entries[2].error.cause);
    EXPECT_EQ("cannot be opened (I/O error)", EntryReasonText(report.entries[2]));
}

// Each file's own size is in its row, and the load opens each segment file
// once for it (the first one's open, which tells the stream's type, serves
// the build too): on a file server every open costs a round trip.
TEST_F(LoadReportTest, FileSizesComeWithTheLoadsOwnOpens) {
    const struct {
        const char* name;
        size_t size;
        int opens;
    } files[] = {{"a.mpg", 3000, 1}, {"b.mpg", 5000, 1}, {"c.mpg", 700, 1}};
    std::vector<std::string> names;
    for (const auto& f : files) {
        names.push_back(f.name);
        ASSERT_TRUE(test::WriteFile(folder.File(f.name), test::ProgramStreamBytes(f.size, 1)));
    }
    ASSERT_TRUE(test::WriteSegmentListFile(folder.File("r.mzl"), names));
    // Segments may be opened on several threads at once, and each open calls the hook, so the
    // counts need a lock.
    std::mutex lock;
    std::map<std::string, int> opens;
    fault::Plan().failOpen = [&](const std::string& path) {
        std::lock_guard<std::mutex> hold(lock);
        // Counted under the bare file name, which is how the table above names the files.
        ++opens[fs::path(path).filename().string()];
        // The hook only counts; false lets the open go on as usual.
        return false;
    };
    const LoadReport report = Load(folder.File("r.mzl"));
    // The hook refers to the lock and the map, so it is taken out before the ASSERT below can
    // leave the test and destroy them.
    fault::Reset();
    ASSERT_EQ(std::size(files), report.entries.size());
    for (size_t i = 0; i < std::size(files); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(EntryReason::Accepted, report.entries[i].reason);
        EXPECT_EQ(static_cast<int64_t>(files[i].size), report.entries[i].fileSize);
        EXPECT_EQ(files[i].opens, opens[files[i].name]);
    }
}

// A list is never one of its own segments, by whichever name an entry
// leads to it: first (where the type is probed), among the segments, and
// through a link; for every joiner alike.
TEST_F(LoadReportTest, AListThatNamesItselfLeavesItselfOut) {
    // The writers in the table capture these by reference, so they must outlive the loop.
    test::PatternDvFrames frames;
    test::DvSegmentRecipe dv;
    dv.frames = 2;
    test::AnyAviRecipe any;
    any.index = test::AnyAviIndex::OpenDml;
    const struct {
        const char* kind;
        const char* extension;
        std::function<bool(const std::string&, int)> write;
        GUID subtype;
    } kinds[] = {
        {"program stream", ".mpg",
         [](const std::string& path, int n) { return test::WriteFile(path, test::ProgramStreamBytes(3000, n)); },
         MEDIASUBTYPE_MPEG2_PROGRAM},
        {"DV AVI of the fixed layout", ".avi",
         [&](const std::string& path, int n) { return test::WriteDvAviSegment(path, dv, frames, 2 * n); },
         MEDIASUBTYPE_Avi},
        {"AVI of another layout", ".avi",
         [&](const std::string& path, int n) {
             // Each file gets its own copy of the recipe, so that setting the seed leaves the
             // shared one unchanged.
             test::AnyAviRecipe r = any;
             r.seed = static_cast<uint32_t>(n);
             return test::WriteAnyAvi(path, r);
         },
         MEDIASUBTYPE_Avi},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        // The two AVI kinds share these names, so the third round writes over the segments of the
        // second.
        const std::string one = std::string("one") + k.extension, two = std::string("two") + k.extension;
        ASSERT_TRUE(k.write(folder.File(one), 1));
        ASSERT_TRUE(k.write(folder.File(two), 2));
#ifdef _WIN32
        // Names are looked up without regard to case there.
        const std::string other = "SELF.MZL";
#else
        const std::string other = "link.mzl";
        std::error_code ignored;
        // A link left by the round before would make create_symlink fail. The error code form does
        // not throw, and in the first round there is nothing to remove.
        fs::remove(folder.File(other), ignored);
        fs::create_symlink("self.mzl", folder.File(other));
#endif
        ASSERT_TRUE(test::WriteSegmentListFile(folder.File("self.mzl"), {"self.mzl", one, "./self.mzl", other, two}));
        ASSERT_TRUE(test::WriteSegmentListFile(folder.File("plain.mzl"), {one, two}));
        // The same two segments without the self-references give the length that the list naming
        // itself must also reach.
        const int64_t joined = Load(folder.File("plain.mzl")).totalLength;

        const LoadReport report = Load(folder.File("self.mzl"));
        EXPECT_HR(S_OK, report.result);
        EXPECT_TRUE(report.subtype == k.subtype);
        ExpectRows(report, {{"self.mzl", S, EntryReason::ListItself, N},
                            {one.c_str(), A, EntryReason::Accepted, N},
                            {"./self.mzl", S, EntryReason::ListItself, N},
                            {other.c_str(), S, EntryReason::ListItself, N},
                            {two.c_str(), A, EntryReason::Accepted, N}});
        EXPECT_EQ(joined, report.totalLength) << "the list's bytes are in the join";
        EXPECT_EQ("it is the list file itself", EntryReasonText(report.entries[2]));
        // The entry is left out for what it is, not because an open failed, so no file error goes
        // with it.
        EXPECT_EQ(FileCause::None, report.entries[2].error.cause);
        EXPECT_TRUE(report.LeftSomethingOut());
    }
    ASSERT_TRUE(test::WriteSegmentListFile(folder.File("alone.mzl"), {"alone.mzl"}));
    const LoadReport alone = Load(folder.File("alone.mzl"));
    // With itself left out the list has nothing to join: the load fails, but the row with its
    // reason is still there.
    EXPECT_HR(E_INVALIDARG, alone.result);
    ExpectRows(alone, {{"alone.mzl", S, EntryReason::ListItself, N}});
}

TEST_F(LoadReportTest, AListThatCannotBeReadSaysWhich) {
    ASSERT_TRUE(test::WriteTextFile(folder.File("nomagic.mzl"), "RIFF\r\nseg;\r\n"));
    ASSERT_TRUE(test::WriteTextFile(folder.File("empty.mzl"), "DZMP\r\n"));
    fs::create_directory(folder.File("dir.mzl"));
    // The first two fail at the open and carry a file cause. The last two open well and fail on
    // their content, so their cause is None. No file is made for missing.mzl.
    const struct {
        std::string name;
        ListProblem problem;
        FileCause cause;
        const char* text;
    } cases[] = {
        {"missing.mzl", ListProblem::CannotOpen, FileCause::NotFound, "the list file cannot be opened (not found)"},
        {"dir.mzl", ListProblem::CannotOpen, FileCause::IsFolder, "the list file cannot be opened (is a folder)"},
        {"nomagic.mzl", ListProblem::NoMagic, FileCause::None,
         "the list file has no DZDV/DZMP magic on its first line"},
        {"empty.mzl", ListProblem::NoEntries, FileCause::None, "the list file names no segment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadReport report = Load(folder.File(c.name));
        EXPECT_HR(E_INVALIDARG, report.result);
        EXPECT_EQ(c.problem, report.listProblem);
        EXPECT_EQ(c.cause, report.listError.cause);
        EXPECT_EQ(c.text, ListProblemText(report));
        EXPECT_TRUE(report.entries.empty());
    }
}

TEST_F(LoadReportTest, AnUnrecognisedFirstEntrySaysWhy) {
    ASSERT_TRUE(test::WritePatternFile(folder.File("noise.bin"), 4096, 3));
    ASSERT_TRUE(test::WriteSegmentListFile(folder.File("a.mzl"), {"noise.bin"}));
    ASSERT_TRUE(test::WriteSegmentListFile(folder.File("b.mzl"), {"gone.mpg"}));
    EXPECT_EQ(EntryReason::UnknownType, Load(folder.File("a.mzl")).entries.at(0).reason);
    // An entry that is not there is told as Missing, even where the type was to be probed from it.
    EXPECT_EQ(EntryReason::Missing, Load(folder.File("b.mzl")).entries.at(0).reason);
    // A single media file is its own one entry.
    const LoadReport single = Load(folder.File("noise.bin"));
    EXPECT_FALSE(single.isList);
    EXPECT_HR(E_INVALIDARG, single.result);
    EXPECT_EQ(EntryReason::UnknownType, single.entries.at(0).reason);
}

#ifndef _WIN32
// Opening a FIFO waits for a writer unless told not to: as a segment and as
// the list it is refused at once.
TEST_F(LoadReportTest, AFifoIsRefusedWithoutWaiting) {
    // Nothing ever opens the other end of these pipes, so an open that waits would hang the test
    // instead of failing it.
    ASSERT_EQ(0, mkfifo(folder.File("pipe.mpg").c_str(), 0600));
    ASSERT_EQ(0, mkfifo(folder.File("pipe.mzl").c_str(), 0600));
    const std::vector<uint8_t> pack = test::ProgramStreamBytes(8, 1);
    ASSERT_TRUE(test::WriteFile(folder.File("a.mpg"), pack.data(), pack.size()));
    // The regular file comes first so that the type is probed from it and the pipe is met as a
    // later segment.
    ASSERT_TRUE(test::WriteSegmentListFile(folder.File("l.mzl"), {"a.mpg", "pipe.mpg"}));
    LoadReport report = Load(folder.File("l.mzl"));
    ASSERT_EQ(2u, report.entries.size());
    EXPECT_EQ(EntryReason::NotRegularFile, report.entries[1].reason);
    report = Load(folder.File("pipe.mzl"));
    EXPECT_EQ(ListProblem::CannotOpen, report.listProblem);
    EXPECT_EQ(FileCause::NotRegularFile, report.listError.cause);
}
#endif

// What --strict refuses: anything the joined file lacks of what the list named.
TEST(LoadReportLeftOut, AnythingLeftOutCounts) {
    // The reports are filled in by hand, without a load, so each case turns on one thing: a
    // skipped entry, an omission or the truncated flag.
    SegmentEntryReport accepted;
    accepted.state = EntryState::Accepted;
    accepted.reason = EntryReason::Accepted;
    // Relies on the default state of an entry being Skipped until something accepts it.
    SegmentEntryReport skipped;  // skipped, whatever the reason
    SegmentEntryReport cut = accepted;
    cut.omissions.push_back({OmissionKind::IndexEntries, 2, "they name bytes outside the file's movi lists"});
    SegmentEntryReport rebuilt = accepted;
    rebuilt.indexRebuilt = true;  // a rebuilt index alone leaves nothing out
    const struct {
        const char* name;
        std::vector<SegmentEntryReport> entries;
        bool truncated;
        bool leftOut;
    } cases[] = {
        {"all accepted", {accepted, accepted, rebuilt}, false, false},
        {"one skipped", {accepted, skipped}, false, true},
        {"entries past the 1000th", {accepted}, true, true},
        {"index entries of an accepted one", {accepted, cut}, false, true},
    };
    for (const auto& c : cases) {
        LoadReport report;
        report.entries = c.entries;
        report.truncated = c.truncated;
        EXPECT_EQ(c.leftOut, report.LeftSomethingOut()) << c.name;
    }
    EXPECT_EQ("2 index entries left out: they name bytes outside the file's movi lists",
              OmissionText(cut.omissions[0]));
    // A count of one takes the singular, against the plural for two above.
    EXPECT_EQ("1 chunk left out: x", OmissionText({OmissionKind::Chunks, 1, "x"}));
}

}  // namespace
}  // namespace qm
