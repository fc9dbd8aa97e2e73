// Loading lists into the segment source and reading them through its stream.
#include "core/SegmentSourceCore.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <dirent.h>
#endif

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "joiners/AviSegmentJoiner.h"
#include "joiners/MpegSegmentJoiner.h"
#include "core/AsyncIoEngine.h"
#include "core/MediaSubtypes.h"
#include "core/ReadSegmentList.h"
#include "core/StreamKinds.h"
#include "tests/core/CountingSource.h"
#include "tests/fixtures/AnyAviWriter.h"
#include "tests/fixtures/DvAviWriter.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes segments and remembers their concatenation.
struct Recording {
    SegmentList paths;
    Bytes joined;

    // The ASSERT returns from Add alone, so a file that cannot be written is left out of both
    // paths and joined, which still agree.
    void Add(const std::string& path, const Bytes& contents) {
        ASSERT_TRUE(test::WriteFile(path, contents));
        paths.push_back(path);
        joined.insert(joined.end(), contents.begin(), contents.end());
    }
};

// The files this process has open, where the system tells (-1 elsewhere).
int OpenFiles() {
#ifdef __linux__
    // The count includes . and .. and the descriptor opendir holds, a surplus that is the same
    // each time, so only the difference of two counts means anything. A caller must also rule out
    // -1, which comes back on Linux too when the directory cannot be opened.
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
        return n;
    }
#endif
    return -1;
}

Bytes ReadAt(ByteStream& stream, int64_t position, uint32_t length, BOOL aligned, HRESULT* result) {
    Bytes buffer(length);
    uint32_t count = 0;
    // The position belongs to the stream, so it has to be set and used under one lock.
    stream.Lock();
    EXPECT_HR(S_OK, stream.SetPointer(position));
    *result = stream.Read(buffer.data(), length, aligned, &count);
    stream.Unlock();
    // A read that fails without setting count gives an empty buffer.
    buffer.resize(count);
    return buffer;
}

class SegmentSourceCoreTest : public ::testing::Test {
protected:
    // The segments begin at 0, 3000 and 4000 of the joined stream, which ends at 6500; the
    // positions in the tests are chosen around these borders.
    void SetUp() override {
        fault::Reset();
        mpeg.Add(folder.File("a1.mpg"), test::ProgramStreamBytes(3000, 1));
        mpeg.Add(folder.File("a2.mpg"), test::ProgramStreamBytes(1000, 2));
        mpeg.Add(folder.File("a3.mpg"), test::ProgramStreamBytes(2500, 3));
        system1.Add(folder.File("b1.mpg"), Bytes{0x00, 0x00, 0x01, 0xBA, 0x21, 0x07, 0x08});
    }
    void TearDown() override { fault::Reset(); }

    void ExpectServes(SegmentSourceCore& core, const Recording& recording) {
        ByteStream& stream = core.Stream();
        int64_t total = static_cast<int64_t>(recording.joined.size());
        EXPECT_EQ(total, stream.Size(nullptr));
        HRESULT hr = E_FAIL;
        EXPECT_EQ(recording.joined, ReadAt(stream, 0, static_cast<uint32_t>(total), FALSE, &hr));
        EXPECT_HR(S_OK, hr);
    }

    test::TempFolder folder;
    Recording mpeg;
    Recording system1;
};

// Without a joiner the stream accepts position 1000 although no byte is there. A failed Read must
// leave the caller's count alone, hence the 77 that has to survive, whereas Size overwrites
// available with 0.
TEST_F(SegmentSourceCoreTest, BeforeAnyLoadTheStreamIsEmptyButPositionable) {
    SegmentSourceCore core;
    ByteStream& stream = core.Stream();
    EXPECT_HR(S_OK, stream.SetPointer(0));
    EXPECT_HR(S_OK, stream.SetPointer(1000));
    EXPECT_HR(S_FALSE, stream.SetPointer(-1));
    BYTE buffer[16];
    uint32_t count = 77;
    EXPECT_HR(E_FAIL, stream.Read(buffer, sizeof buffer, FALSE, &count));
    EXPECT_EQ(77u, count);
    int64_t available = 55;
    // This value means no joiner; a joiner without segments gives 0.
    EXPECT_EQ(0xFFFFFFFF, stream.Size(&available));
    EXPECT_EQ(0, available);
    EXPECT_EQ(0xFFFFFFFF, stream.Size(nullptr));
    EXPECT_EQ(1, stream.Alignment());
    EXPECT_FALSE(core.HasJoiner());
    EXPECT_TRUE(core.Subtype() == GUID{});
}

TEST_F(SegmentSourceCoreTest, ServesTheJoinedSegmentsAtAnyPosition) {
    SegmentSourceCore core;
    ASSERT_HR(S_OK, core.LoadSegmentList(mpeg.paths));
    EXPECT_TRUE(core.Subtype() == MEDIASUBTYPE_MPEG2_PROGRAM);
    ExpectServes(core, mpeg);

    ByteStream& stream = core.Stream();
    const int64_t total = static_cast<int64_t>(mpeg.joined.size());
    struct Span {
        int64_t position;
        uint32_t length;
        size_t delivered;
    };
    // Across segment boundaries, up to the end, and past it.
    const Span spans[] = {{2990, 20, 20}, {3990, 1200, 1200}, {total - 10, 100, 10}, {total, 8, 0}, {total + 50, 8, 0}};
    // With total at 6500, the first span takes 10 bytes from each side of the border at 3000, the
    // second 10 bytes of the second segment and 1190 of the third, the next only the 10 left
    // before the end. A read at the end or past it succeeds with no bytes.
    for (const Span& s : spans) {
        for (BOOL aligned : {FALSE, TRUE}) {
            HRESULT hr = E_FAIL;
            Bytes got = ReadAt(stream, s.position, s.length, aligned, &hr);
            EXPECT_HR(S_OK, hr) << s.position;
            ASSERT_EQ(s.delivered, got.size()) << s.position;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), mpeg.joined.begin() + s.position)) << s.position;
        }
    }
    EXPECT_HR(S_FALSE, stream.SetPointer(-1));
    // A position inside the recording, so that an available size counted from it would give 5500
    // and not 6500.
    ASSERT_HR(S_OK, stream.SetPointer(1000));
    int64_t available = -1;
    EXPECT_EQ(total, stream.Size(&available));
    EXPECT_EQ(total, available) << "all of a loaded recording can be read, wherever the position is";
}

TEST_F(SegmentSourceCoreTest, AFailingJoinerReadIsAnEmptySuccessfulRead) {
    SegmentSourceCore core;
    ASSERT_HR(S_OK, core.LoadSegmentList(mpeg.paths));
    // Set after the load, whose own reads would otherwise fail. The stream reports the failure as
    // S_OK with no bytes, so its caller sees only the count; AsyncIoEngine, in the next test,
    // turns such a shortfall into E_FAIL.
    fault::Plan().failReads = 1000;
    HRESULT hr = E_FAIL;
    EXPECT_TRUE(ReadAt(core.Stream(), 100, 50, FALSE, &hr).empty());
    EXPECT_HR(S_OK, hr);
}

// A core that keeps the lines it would hand to the debugger's log.
class TellingCore : public SegmentSourceCore {
public:
    std::vector<std::string> told;

protected:
    void TellReadFailure(const std::string& text) override { told.push_back(text); }
};

// A read that a segment cuts short hands back E_FAIL queued, S_FALSE
// synchronously, as the reader's interface names them; the core keeps the
// segment, its entry and the cause beside it, and tells it.
TEST_F(SegmentSourceCoreTest, AReadCutShortKeepsItsSegmentAndCauseBesideTheFailure) {
    struct Case {
        const char* name;
        bool cutSecond;  // else the platform read of the second segment fails
        bool queued;     // else read synchronously
        LONG actual;     // the bytes the read delivers before it stops
        FileCause cause;
        int64_t fileOffset;  // where in the second segment's file it stopped
    };
    // Each read asks for 800 bytes from 2900. The first segment ends at 3000 and gives 100; a
    // second segment cut to 400 bytes gives 400 more, so the read stops after 500, at file offset
    // 400. When the platform read fails instead, nothing of the second segment arrives and the
    // offset is 0.
    const Case cases[] = {
        {"the second segment was cut after the load", true, true, 100 + 400, FileCause::Shortened, 400},
        {"the second segment's read fails", false, true, 100, FileCause::IoError, 0},
        {"a synchronous read of a cut segment", true, false, 100 + 400, FileCause::Shortened, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fault::Reset();
        // The case before may have left this file cut to 400 bytes; it has to be whole again
        // before the load.
        ASSERT_TRUE(test::WriteFile(mpeg.paths[1], test::ProgramStreamBytes(1000, 2)));
        TellingCore core;
        ASSERT_HR(S_OK, core.LoadSegmentList(mpeg.paths));
        // The cut comes after the load, so the core still counts 1000 bytes for this segment and
        // learns of the loss only when it reads. A file already short at the load would just be a
        // shorter segment.
        if (c.cutSecond) {
            ASSERT_TRUE(test::WriteFile(mpeg.paths[1], Bytes(mpeg.joined.begin() + 3000, mpeg.joined.begin() + 3400)));
        } else {
            // The read of the first segment's last 100 bytes goes through, and the next one, on
            // the second segment, fails.
            fault::Plan().passReads = 1;
            fault::Plan().failReads = 1;
        }
        AsyncIoEngine engine(core.Stream());
        EXPECT_FALSE(core.LastReadFailure().failure.Failed());
        EXPECT_EQ("", core.LastReadFailureText());
        Bytes buffer(800);
        LONG actual = -1;
        if (c.queued) {
            // Queueing succeeds even though the read will fall short; the failure arrives with the
            // wait. The 7 is the caller's own value, handed back through user.
            ASSERT_HR(S_OK, engine.Request(2900, 800, FALSE, buffer.data(), nullptr, 7));
            IMediaSample* context = nullptr;
            DWORD_PTR user = 0;
            EXPECT_HR(E_FAIL, engine.WaitForNext(5000, &context, &user, &actual));
        } else {
            EXPECT_HR(E_FAIL, engine.SyncReadAligned(2900, 800, buffer.data(), &actual, nullptr));
        }
        fault::Reset();
        EXPECT_EQ(c.actual, actual);
        // The bytes before the stop must be right although the read failed. actual starts at -1,
        // so it is raised to 0 in case the call never set it.
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + std::max<LONG>(actual, 0), mpeg.joined.begin() + 2900));
        const ServedReadFailure last = core.LastReadFailure();
        // The failure numbers segments from 0 and the text from 1, so 1 here and "segment 2" below
        // are the same file.
        EXPECT_EQ(1, last.failure.segment);
        EXPECT_EQ(c.fileOffset, last.failure.fileOffset);
        EXPECT_STREQ(FileCauseKey(c.cause), FileCauseKey(last.failure.error.cause));
        EXPECT_EQ(mpeg.paths[1], last.path);
        const std::string text = core.LastReadFailureText();
        EXPECT_EQ(0u, text.find("segment 2 '" + mpeg.paths[1] + "' at byte " + std::to_string(c.fileOffset) + ": " +
                                FileCauseText(c.cause)))
            << text;
        EXPECT_EQ(std::vector<std::string>{text}, core.told);
    }
    ASSERT_TRUE(test::WriteFile(mpeg.paths[1], test::ProgramStreamBytes(1000, 2)));
}

// Each segment's failure is told once per load, however often a player
// retries; the last one is kept until a load replaces the joiner, and a
// load that fails before it does leaves it.
TEST_F(SegmentSourceCoreTest, AFailedReadIsToldOncePerSegmentPerLoad) {
    const Bytes second(mpeg.joined.begin() + 3000, mpeg.joined.begin() + 4000);
    const Bytes third(mpeg.joined.begin() + 4000, mpeg.joined.end());
    // Leaves 400 of 1000 bytes in the second file and 100 of 2500 in the third. It is called only
    // after a load, so the core goes on expecting the full sizes.
    auto cut = [&] {
        ASSERT_TRUE(test::WriteFile(mpeg.paths[1], Bytes(second.begin(), second.begin() + 400)));
        ASSERT_TRUE(test::WriteFile(mpeg.paths[2], Bytes(third.begin(), third.begin() + 100)));
    };
    TellingCore core;
    ASSERT_HR(S_OK, core.LoadSegmentList(mpeg.paths));
    cut();
    struct Step {
        int64_t position;
        int segment;  // the last failure's, after the read
        size_t toldSoFar;
    };
    // The read at 2900 stops in segment 1 and tells it. The one at 3500 begins 500 bytes into that
    // file, past its 400, so the same segment fails and nothing more is told. At 4200 segment 2
    // fails for the first time, making two. Back at 2900 the last failure moves to segment 1
    // again, but the telling is not repeated.
    const Step steps[] = {
        {2900, 1, 1}, {3500, 1, 1}, {4200, 2, 2}, {2900, 1, 2}, {4300, 2, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.position);
        HRESULT hr = E_FAIL;
        ReadAt(core.Stream(), s.position, 800, FALSE, &hr);
        EXPECT_HR(S_OK, hr);
        EXPECT_EQ(s.segment, core.LastReadFailure().failure.segment);
        EXPECT_EQ(s.toldSoFar, core.told.size());
    }
    ASSERT_EQ(2u, core.told.size());
    EXPECT_EQ(0u, core.told[0].find("segment 2 '" + mpeg.paths[1] + "' at byte 400: ")) << core.told[0];
    // Position 4200 is 200 bytes into the third file, which now ends at 100: the text names the
    // place asked for, not the file's end.
    EXPECT_EQ(0u, core.told[1].find("segment 3 '" + mpeg.paths[2] + "' at byte 200: ")) << core.told[1];

    // No entry opens, so the load gives up before it touches the joiner. The earlier recording is
    // still served and its failure can still be read, while LastAttemptIsServed tells that the
    // latest list is not the one served.
    EXPECT_HR(E_INVALIDARG, core.LoadSegmentList({folder.File("missing.mpg")}));
    EXPECT_FALSE(core.LastAttemptIsServed());
    EXPECT_EQ(2, core.LastReadFailure().failure.segment) << "the served recording is still the one read";

    // The files must be whole before the reload, or it would take the cut sizes as the full ones
    // and the later read would not fall short.
    ASSERT_TRUE(test::WriteFile(mpeg.paths[1], second));
    ASSERT_TRUE(test::WriteFile(mpeg.paths[2], third));
    ASSERT_HR(S_OK, core.LoadSegmentList(mpeg.paths));
    EXPECT_TRUE(core.LastAttemptIsServed());
    EXPECT_FALSE(core.LastReadFailure().failure.Failed());
    EXPECT_EQ("", core.LastReadFailureText());
    cut();
    HRESULT hr = E_FAIL;
    ReadAt(core.Stream(), 2900, 800, FALSE, &hr);
    EXPECT_EQ(3u, core.told.size()) << "a new load tells its segments again";
    ASSERT_TRUE(test::WriteFile(mpeg.paths[1], second));
    ASSERT_TRUE(test::WriteFile(mpeg.paths[2], third));
}

TEST_F(SegmentSourceCoreTest, AnUnusableListChangesNothing) {
    SegmentSourceCore core;
    EXPECT_HR(E_INVALIDARG, core.LoadSegmentList({}));
    EXPECT_FALSE(core.HasJoiner());
    ASSERT_HR(S_OK, core.LoadSegmentList(mpeg.paths));

    test::WriteFile(folder.File("tone.wav"), test::kRiffWaveHead, sizeof test::kRiffWaveHead);
    test::WriteFile(folder.File("empty.mpg"), Bytes{});
    // The entries fail in different ways: one file does not exist, one is of no known kind and one
    // has no bytes. The last list holds all three, so the load has to go through every entry
    // before it gives up.
    const SegmentList unusable[] = {
        {},
        {folder.File("missing.mpg")},
        {folder.File("tone.wav"), folder.File("empty.mpg"), folder.File("missing.mpg")},
    };
    // The earlier recording is read in full after each refusal, since a load that dropped the old
    // joiner first could still return the same error.
    for (const SegmentList& list : unusable) {
        EXPECT_HR(E_INVALIDARG, core.LoadSegmentList(list));
        EXPECT_TRUE(core.Subtype() == MEDIASUBTYPE_MPEG2_PROGRAM);
        ExpectServes(core, mpeg);
    }
}

// Entries before the first one that opens and is recognised are skipped like
// any other that cannot be used; that one decides the type and the joiner.
TEST_F(SegmentSourceCoreTest, TheFirstRecognisedEntryDecidesTheType) {
    test::WriteFile(folder.File("tone.wav"), test::kRiffWaveHead, sizeof test::kRiffWaveHead);
    test::WriteFile(folder.File("empty.mpg"), Bytes{});
    test::PatternDvFrames frames(test::DvSystem::Pal);
    test::DvSegmentRecipe recipe;
    recipe.frames = 2;
    const std::string avi = folder.File("take1.avi");
    ASSERT_TRUE(test::WriteDvAviSegment(avi, recipe, frames, 0));
    const std::string missing = folder.File("missing.mpg"), empty = folder.File("empty.mpg"),
                      tone = folder.File("tone.wav");

    struct LeadCase {
        const char* name;
        SegmentList lead;
    };
    const LeadCase cases[] = {
        {"missing", {missing}},
        {"empty", {empty}},
        {"unknown format", {tone}},
        {"all three", {missing, empty, tone}},
    };
    for (const LeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentSourceCore core;
        SegmentList list = c.lead;
        list.insert(list.end(), mpeg.paths.begin(), mpeg.paths.end());
        ASSERT_HR(S_OK, core.LoadSegmentList(list));
        EXPECT_TRUE(core.Subtype() == MEDIASUBTYPE_MPEG2_PROGRAM);
        // Only the program stream's segments: the unknown file is not joined in.
        ExpectServes(core, mpeg);
        ASSERT_EQ(3, core.Joiner()->SegmentCount());
        // The index counts skipped entries too: after the lead of all three, the first usable
        // entry is the fourth in the list, so segment 0 reports 3.
        int listIndex = -1;
        ASSERT_TRUE(core.Joiner()->SegmentInfo(0, &listIndex, nullptr, nullptr));
        EXPECT_EQ(static_cast<int>(c.lead.size()), listIndex) << "entries keep their place in the list";

        list = c.lead;
        list.push_back(avi);
        ASSERT_HR(S_OK, core.LoadSegmentList(list));
        EXPECT_TRUE(core.Subtype() == MEDIASUBTYPE_Avi);
        EXPECT_EQ(1, core.Joiner()->SegmentCount());
    }
}

TEST_F(SegmentSourceCoreTest, OnlyTheFirstEntryIsProbed) {
    test::PatternDvFrames frames(test::DvSystem::Pal);
    test::DvSegmentRecipe recipe;
    recipe.frames = 2;
    std::string avi = folder.File("take1.avi");
    ASSERT_TRUE(test::WriteDvAviSegment(avi, recipe, frames, 0));

    SegmentSourceCore core;
    ASSERT_HR(S_OK, core.LoadSegmentList({avi, mpeg.paths[0]}));
    EXPECT_TRUE(core.Subtype() == MEDIASUBTYPE_Avi);
    HRESULT hr = E_FAIL;
    Bytes head = ReadAt(core.Stream(), 0, 12, FALSE, &hr);
    EXPECT_EQ((Bytes{'R', 'I', 'F', 'F'}), Bytes(head.begin(), head.begin() + 4));

    // The other way round, the program stream decides the type. The kind of a later entry is not
    // checked against it, and the AVI file's bytes are joined on as they are.
    Recording mixed = mpeg;
    Bytes aviBytes = test::ReadWholeFile(avi);
    mixed.paths.push_back(avi);
    mixed.joined.insert(mixed.joined.end(), aviBytes.begin(), aviBytes.end());
    ASSERT_HR(S_OK, core.LoadSegmentList(mixed.paths));
    EXPECT_TRUE(core.Subtype() == MEDIASUBTYPE_MPEG2_PROGRAM);
    ExpectServes(core, mixed);
}

TEST_F(SegmentSourceCoreTest, ALoadOpensEachFileOnceAndReadsItsListOnce) {
    // On storage where every open and read is a round trip, the entry that
    // decides the type serves the build, and the list is read in one read;
    // an AVI's first read of its first segment serves the type's probes, the
    // layout choice and the build's header region alike.
    test::PatternDvFrames frames(test::DvSystem::Pal);
    test::DvSegmentRecipe dvRecipe;
    dvRecipe.frames = 2;
    test::DvRecording dv;
    ASSERT_TRUE(test::WriteDvRecording(folder.Path(), "dv", {dvRecipe, dvRecipe}, frames, &dv));
    test::AnyAviRecipe anyRecipe;
    ASSERT_TRUE(test::WriteAnyAvi(folder.File("any1.avi"), anyRecipe));
    ASSERT_TRUE(test::WriteAnyAvi(folder.File("any2.avi"), anyRecipe));
    ASSERT_TRUE(test::WriteSegmentListFile(folder.File("any.dzl"), {"any1.avi", "any2.avi"}));
    ASSERT_TRUE(test::WriteSegmentListFile(folder.File("mpeg.mzl"), {"a1.mpg", "a2.mpg", "a3.mpg"}));
    struct Case {
        std::string list;
        GUID subtype;
        int segments;
        int reads;  // by the whole load, the list's included
    };
    const Case cases[] = {
        {folder.File("mpeg.mzl"), MEDIASUBTYPE_MPEG2_PROGRAM, 3, 9},
        {dv.listPath, MEDIASUBTYPE_Avi, 2, 5},
        {folder.File("any.dzl"), MEDIASUBTYPE_Avi, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // Shared because the plan keeps its own copy of the lambda, which must count into the map
        // that is examined after the load.
        auto opens = std::make_shared<std::map<std::string, int>>();
        fault::Plan().failOpen = [opens](const std::string& path) {
            ++(*opens)[path];
            return false;
        };
        // The countdown starts so high that it does not run out, and what is missing from it after
        // the load is the number of reads. It has to be looked at before Reset.
        constexpr int kCounted = 1 << 20;
        fault::Plan().passReads = kCounted;
        SegmentSourceCore core;
        // One file at a time: no read ahead, whose reads are not counted,
        // starts on an open that a busy machine made slow.
        core.SetFilesInFlight(1);
        ASSERT_HR(S_OK, core.LoadNamedList(L"x", c.list));
        const int reads = kCounted - fault::Plan().passReads.load();
        fault::Reset();
        EXPECT_EQ(c.reads, reads);
        EXPECT_TRUE(core.Subtype() == c.subtype);
        EXPECT_EQ(c.segments, core.Joiner()->SegmentCount());
        // One path for each segment and one for the list, so the load of mpeg.mzl opens 4 files.
        EXPECT_EQ(static_cast<size_t>(c.segments) + 1, opens->size());
        for (const auto& [path, count] : *opens) EXPECT_EQ(1, count) << path;
    }
    // The list alone, read through the read countdown: one read of its bytes.
    SegmentList list;
    fault::Plan().passReads = 100;
    ASSERT_HR(S_OK, ReadSegmentList(folder.File("mpeg.mzl"), &list));
    EXPECT_EQ(99, fault::Plan().passReads.load());
    EXPECT_EQ(3u, list.size());
}

TEST(SegmentSourceCoreChoiceTest, AviGetsTheAviJoinerEveryOtherSubtypeTheConcatenation) {
    // Every kind of the table of stream kinds, by the joiner its row names.
    for (const StreamKindFacts& row : kStreamKinds) {
        // The cast tells which class was made behind the base pointer; it gives null for the other
        // class and also when there is no joiner.
        std::unique_ptr<SegmentJoiner> joiner = SegmentSourceCore::MakeJoiner(*row.subtype);
        if (row.joiner == JoinerKind::Avi)
            EXPECT_NE(nullptr, dynamic_cast<AviSegmentJoiner*>(joiner.get())) << row.subtypeName;
        else
            EXPECT_NE(nullptr, dynamic_cast<MpegSegmentJoiner*>(joiner.get())) << row.subtypeName;
    }
    EXPECT_EQ(FactsOf(StreamKind::Avi).joiner, JoinerKind::Avi);
    // No stream kind, no joiner: nothing falls back to joining bytes.
    EXPECT_EQ(nullptr, SegmentSourceCore::MakeJoiner(GUID{}));
}

TEST_F(SegmentSourceCoreTest, ASecondLoadReplacesSubtypeAndJoiner) {
    test::JoinerCensus census;
    test::CountingSource core(census);
    // Taken once the core exists and before it loads, so the differences count segment files
    // alone: 3 for the first list, then 1 and not 4 after the second.
    const int before = OpenFiles();
    ASSERT_HR(S_OK, core.LoadSegmentList(mpeg.paths));
    if (before >= 0) {
        EXPECT_EQ(before + 3, OpenFiles());
    }
    ASSERT_HR(S_OK, core.LoadSegmentList(system1.paths));
    if (before >= 0) {
        EXPECT_EQ(before + 1, OpenFiles()) << "the first joiner's files are still open";
    }
    EXPECT_TRUE(core.Subtype() == MEDIASUBTYPE_MPEG1System);
    EXPECT_EQ(2, census.created);
    EXPECT_EQ(1, census.destroyed);
    ExpectServes(core, system1);
    EXPECT_EQ((std::vector<std::string>{"MEDIASUBTYPE_MPEG2_PROGRAM", "MEDIASUBTYPE_MPEG1System"}),
              core.subtypesLoaded);
}

TEST_F(SegmentSourceCoreTest, SegmentsThatCannotBeOpenedLeaveTheSubtypeAndAnEmptyJoiner) {
    test::JoinerCensus census;
    test::CountingSource core(census);
    ASSERT_HR(S_OK, core.LoadSegmentList(system1.paths));
    // The probe's open of the first entry serves the build, which cannot
    // size it; every open after it fails.
    auto opens = std::make_shared<int>(0);
    // The first open passes and each later one fails. The one failed size query then costs the
    // first segment too, although its type has been found.
    fault::Plan().failOpen = [opens](const std::string&) { return ++*opens > 1; };
    fault::Plan().failSizes = 1;
    // The error is the same as for an unusable list, but here the type was recognised before the
    // build failed. The earlier recording is therefore not kept: the new subtype stands with a
    // joiner of no segments, whose size is 0 and whose reads succeed without bytes.
    EXPECT_HR(E_INVALIDARG, core.LoadSegmentList(mpeg.paths));
    fault::Reset();

    EXPECT_TRUE(core.Subtype() == MEDIASUBTYPE_MPEG2_PROGRAM);
    EXPECT_TRUE(core.HasJoiner());
    EXPECT_EQ(1, census.destroyed);
    EXPECT_EQ(0, core.Stream().Size(nullptr));
    HRESULT hr = E_FAIL;
    EXPECT_TRUE(ReadAt(core.Stream(), 0, 10, FALSE, &hr).empty());
    EXPECT_HR(S_OK, hr);
}

TEST_F(SegmentSourceCoreTest, AJoinerThatCannotBeMadeLeavesTheSubtypeAndNoJoiner) {
    test::JoinerCensus census;
    test::CountingSource core(census);
    ASSERT_HR(S_OK, core.LoadSegmentList(mpeg.paths));
    // Set after the first load so that only the second gets no joiner. The old joiner is destroyed
    // and the subtype changed all the same, so the core has a type but nothing to read, and its
    // stream answers as it does before any load.
    core.failAllocation = true;
    EXPECT_HR(E_FAIL, core.LoadSegmentList(system1.paths));
    EXPECT_TRUE(core.Subtype() == MEDIASUBTYPE_MPEG1System);
    EXPECT_FALSE(core.HasJoiner());
    EXPECT_EQ(1, census.destroyed);
    BYTE buffer[4];
    uint32_t count = 0;
    EXPECT_HR(E_FAIL, core.Stream().Read(buffer, sizeof buffer, FALSE, &count));
    EXPECT_EQ(0xFFFFFFFF, core.Stream().Size(nullptr));
}

TEST_F(SegmentSourceCoreTest, DestroyingTheSourceDestroysItsJoiner) {
    // The census is declared before the core and outlives it, so the counts can be checked after
    // the destruction.
    test::JoinerCensus census;
    auto core = std::make_unique<test::CountingSource>(census);
    ASSERT_HR(S_OK, core->LoadSegmentList(mpeg.paths));
    core.reset();
    EXPECT_EQ(1, census.created);
    EXPECT_EQ(1, census.destroyed);
}

}  // namespace
}  // namespace qm
