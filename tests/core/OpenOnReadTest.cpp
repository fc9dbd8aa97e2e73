// Loads that open each segment but the first at its first read against loads
// that open every segment: the same result, report and bytes for lists of
// every joiner kind with missing, empty, folder and list entries among good
// ones; a segment that changes between the load and its first read fails that
// read with why, the others still served; and the load opens only what it
// reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FaultInjection.h"
#include "core/MediaSubtypes.h"
#include "core/SegmentSourceCore.h"
#include "tests/fixtures/AnyAviWriter.h"
#include "tests/fixtures/DvAviWriter.h"
#include "tests/fixtures/DvFrameSource.h"
#include "tests/support/EntryAssertions.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

using Bytes = std::vector<uint8_t>;
using Choice = SegmentSourceCore::OpenOnReadChoice;

// Reads the stream in pieces from offset up to end, or up to the first
// piece that delivers nothing.
Bytes ReadFrom(ByteStream& stream, int64_t offset, int64_t end) {
    Bytes bytes;
    Bytes piece(65536);
    while (offset < end) {
        uint32_t got = 0;
        const auto want = static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(piece.size()), end - offset));
        stream.Lock();
        const bool placed = stream.SetPointer(offset) == S_OK;
        const HRESULT hr = placed ? stream.Read(piece.data(), want, FALSE, &got) : E_FAIL;
        stream.Unlock();
        if (FAILED(hr) || got == 0) break;
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + got);
        offset += got;
    }
    return bytes;
}

struct Loaded {
    HRESULT result = E_FAIL;
    LoadReport report;
    Bytes bytes;
};

Loaded LoadWith(const std::string& list, Choice choice, int inFlight) {
    Loaded l;
    SegmentSourceCore core;
    core.SetFilesInFlight(inFlight);
    core.SetOpenOnRead(choice);
    l.result = core.LoadNamedList(L"list", list);
    l.report = core.LastReport();
    if (SUCCEEDED(l.result)) l.bytes = ReadFrom(core.Stream(), 0, core.Stream().Size(nullptr));
    EXPECT_EQ("", core.LastReadFailureText());
    return l;
}

void ExpectSameLoad(const Loaded& atLoad, const Loaded& onRead) {
    EXPECT_HR(atLoad.result, onRead.result);
    EXPECT_TRUE(atLoad.report.subtype == onRead.report.subtype);
    EXPECT_EQ(atLoad.report.totalLength, onRead.report.totalLength);
    EXPECT_EQ(atLoad.report.stream.duration, onRead.report.stream.duration);
    EXPECT_EQ(atLoad.report.stream.frameCount, onRead.report.stream.frameCount);
    EXPECT_EQ(atLoad.report.stream.width, onRead.report.stream.width);
    test::ExpectSameEntries(atLoad.report.entries, onRead.report.entries);
    EXPECT_TRUE(atLoad.bytes == onRead.bytes) << "the virtual files differ";
}

class OpenOnReadTest : public ::testing::Test {
protected:
    void SetUp() override { fault::Reset(); }
    void TearDown() override { fault::Reset(); }

    // A program stream list of count segments in a folder of its own, with
    // the bad entries every list of the kind gets among its good ones.
    std::string ProgramStreamList(const std::string& name, int count, bool withBadEntries) {
        const std::string dir = folder.File(name);
        std::filesystem::create_directory(dir);
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            const std::string file = "take" + std::to_string(i) + ".mpg";
            EXPECT_TRUE(test::WriteFile(dir + "/" + file, test::ProgramStreamBytes(3000 + 977 * i, i + 1)));
            lines.push_back(file);
            if (!withBadEntries) continue;
            if (i % 5 == 1) lines.push_back("missing.mpg");
            if (i % 5 == 2) lines.push_back("empty.mpg");
            if (i % 5 == 3) lines.push_back("a-folder");
            if (i % 5 == 4) lines.push_back("list.mzl");
        }
        if (withBadEntries) {
            EXPECT_TRUE(test::WriteFile(dir + "/empty.mpg", nullptr, 0));
            std::filesystem::create_directory(dir + "/a-folder");
        }
        EXPECT_TRUE(test::WriteSegmentListFile(dir + "/list.mzl", lines));
        return dir + "/list.mzl";
    }

    // The facts of a program stream come from its first 2 MiB and its last
    // bytes (up to 8 MiB where they hold no time stamp): a list whose first
    // and last segments are that large, shared by the lists in folder, with
    // the middle segments named in its folder of its own. The load reads
    // none of the middle ones.
    std::string LargeEndsList(const std::string& name, const std::vector<std::string>& middle) {
        const std::string ends = folder.File("ends");
        if (!std::filesystem::exists(ends)) {
            std::filesystem::create_directory(ends);
            EXPECT_TRUE(test::WriteFile(ends + "/first.mpg", test::ProgramStreamBytes(2 * 1024 * 1024 + 10, 1)));
            EXPECT_TRUE(test::WriteFile(ends + "/last.mpg", test::PatternBytes(8 * 1024 * 1024 + 10, 9)));
        }
        const std::string dir = folder.File(name);
        std::filesystem::create_directory(dir);
        std::vector<std::string> lines = {"../ends/first.mpg"};
        for (size_t i = 0; i < middle.size(); ++i) {
            EXPECT_TRUE(test::WriteFile(dir + "/" + middle[i], test::PatternBytes(1000 + 333 * i, i + 2)));
            lines.push_back(middle[i]);
        }
        lines.push_back("../ends/last.mpg");
        EXPECT_TRUE(test::WriteSegmentListFile(dir + "/list.mzl", lines));
        return dir + "/list.mzl";
    }

    test::TempFolder folder;
};

TEST_F(OpenOnReadTest, ListsLoadAndReadAsWhenEverySegmentOpensAtTheLoad) {
    // Not a stream first: the type is decided by the entry after it.
    const std::string leading = ProgramStreamList("leading", 4, false);
    ASSERT_TRUE(test::WriteFile(folder.File("leading/notes.txt"), test::PatternBytes(5000, 7)));
    ASSERT_TRUE(test::WriteSegmentListFile(leading, {"notes.txt", "take0.mpg", "take1.mpg", "take2.mpg"}));
    // AVI recordings open every segment either way.
    test::PatternDvFrames frames(test::DvSystem::Pal);
    std::vector<test::DvSegmentRecipe> dvRecipes(4);
    for (test::DvSegmentRecipe& recipe : dvRecipes) recipe.frames = 2;
    test::DvRecording dv;
    ASSERT_TRUE(test::WriteDvRecording(folder.Path(), "dv", dvRecipes, frames, &dv));
    test::AnyAviRecipe anyRecipe;
    ASSERT_TRUE(test::WriteAnyAvi(folder.File("any1.avi"), anyRecipe));
    ASSERT_TRUE(test::WriteAnyAvi(folder.File("any2.avi"), anyRecipe));
    ASSERT_TRUE(test::WriteSegmentListFile(folder.File("any.dzl"), {"any1.avi", "missing.avi", "any2.avi"}));
    const struct {
        std::string list;
        GUID subtype;
    } cases[] = {
        {ProgramStreamList("bad", 24, true), MEDIASUBTYPE_MPEG2_PROGRAM},
        {ProgramStreamList("plain", 40, false), MEDIASUBTYPE_MPEG2_PROGRAM},
        {leading, MEDIASUBTYPE_MPEG2_PROGRAM},
        {dv.listPath, MEDIASUBTYPE_Avi},
        {folder.File("any.dzl"), MEDIASUBTYPE_Avi},
    };
    for (const auto& c : cases) {
        for (int inFlight : {1, 7, 32}) {
            SCOPED_TRACE(c.list + ", " + std::to_string(inFlight) + " in flight");
            const Loaded atLoad = LoadWith(c.list, Choice::Off, inFlight);
            ASSERT_HR(S_OK, atLoad.result);
            EXPECT_TRUE(atLoad.report.subtype == c.subtype);
            ExpectSameLoad(atLoad, LoadWith(c.list, Choice::On, inFlight));
        }
    }
}

TEST_F(OpenOnReadTest, ASegmentChangedBeforeItsFirstReadFailsThatReadWithWhy){
    // What becomes of the third of five segments between the load and the
    // first read of it, and why its read fails then (None: it still serves
    // the bytes the load found).
    const struct {const char * what;
std::function<void(const std::string&)> change;
FileCause cause;
}  // namespace
cases[] = {
    {"removed", [](const std::string& p) { std::filesystem::remove(p); }, FileCause::NotFound},
    {"replaced",
     [](const std::string& p) {
         // Another file of the same size put in its place, with a time of its own.
         const auto time = std::filesystem::last_write_time(p);
         ASSERT_TRUE(test::WriteFile(p + ".new", test::ProgramStreamBytes(std::filesystem::file_size(p), 99)));
         std::filesystem::last_write_time(p + ".new", time - std::chrono::hours(1));
         std::filesystem::rename(p + ".new", p);
     },
     FileCause::Replaced},
    {"made unreadable",
     [](const std::string& p) { fault::Plan().failOpen = [p](const std::string& q) { return q == p; }; },
     FileCause::IoError},
    {"cut short", [](const std::string& p) { std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2); },
     FileCause::Shortened},
    // The same file grown serves the bytes the load found; where the
    // listing tells no identity (Windows) its new time cannot be told
    // from another file's.
    {"appended to",
     [](const std::string& p) {
         const auto time = std::filesystem::last_write_time(p);
         const Bytes more(100, 7);
         std::FILE* file = std::fopen(p.c_str(), "ab");
         ASSERT_NE(nullptr, file);
         std::fwrite(more.data(), 1, more.size(), file);
         std::fclose(file);
         std::filesystem::last_write_time(p, time + std::chrono::hours(1));
     },
#ifdef _WIN32
     FileCause::Replaced},
#else
     FileCause::None},
#endif
};
for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fault::Reset();
    const std::string list = LargeEndsList(std::string("change-") + c.what, {"take1.mpg", "take2.mpg", "take3.mpg"});
    const std::string dir = list.substr(0, list.find_last_of("/\\"));
    const Loaded whole = LoadWith(list, Choice::Off, 4);
    ASSERT_HR(S_OK, whole.result);

    SegmentSourceCore core;
    core.SetFilesInFlight(4);
    core.SetOpenOnRead(Choice::On);
    ASSERT_HR(S_OK, core.LoadNamedList(L"list", list));
    const LoadReport report = core.LastReport();
    c.change(dir + "/take2.mpg");
    const int64_t third = report.entries[2].start;
    const int64_t fourth = report.entries[3].start;
    const int64_t total = core.Stream().Size(nullptr);
    const Bytes head = ReadFrom(core.Stream(), 0, third);
    EXPECT_TRUE(Bytes(whole.bytes.begin(), whole.bytes.begin() + third) == head);
    const Bytes atThird = ReadFrom(core.Stream(), third, fourth);
    const ServedReadFailure failure = core.LastReadFailure();
    if (c.cause == FileCause::None) {
        EXPECT_TRUE(Bytes(whole.bytes.begin() + third, whole.bytes.begin() + fourth) == atThird);
        EXPECT_FALSE(failure.failure.Failed()) << core.LastReadFailureText();
    } else {
        EXPECT_TRUE(atThird.empty()) << atThird.size() << " bytes served of a changed segment";
        EXPECT_EQ(2, failure.failure.segment);
        EXPECT_EQ(c.cause, failure.failure.error.cause) << core.LastReadFailureText();
        EXPECT_NE(std::string::npos, failure.path.find("take2.mpg")) << failure.path;
        // It fails again at every read, and asking its file opens nothing.
        EXPECT_TRUE(ReadFrom(core.Stream(), third, fourth).empty());
    }
    // The segments after it are still served.
    EXPECT_TRUE(Bytes(whole.bytes.begin() + fourth, whole.bytes.end()) == ReadFrom(core.Stream(), fourth, total));
}
}  // namespace qm

TEST_F(OpenOnReadTest, TheLoadOpensOnlyTheSegmentsItReads) {
    // The load opens the list, the first segment and the last one, whose
    // bytes the facts are read from; each other opens at its first read, once.
    std::vector<std::string> middle;
    for (int i = 0; i < 6; ++i) middle.push_back("middle" + std::to_string(i) + ".mpg");
    const std::string list = LargeEndsList("counted", middle);
    const size_t segments = middle.size() + 2;
    auto opens = std::make_shared<std::map<std::string, int>>();
    fault::Plan().failOpen = [opens](const std::string& path) {
        ++(*opens)[path.substr(path.find_last_of("/\\") + 1)];
        return false;
    };
    SegmentSourceCore core;
    core.SetOpenOnRead(Choice::On);
    ASSERT_HR(S_OK, core.LoadNamedList(L"list", list));
    const std::map<std::string, int> atLoad = *opens;
    EXPECT_EQ((std::map<std::string, int>{{"list.mzl", 1}, {"first.mpg", 1}, {"last.mpg", 1}}), atLoad);
    EXPECT_EQ(static_cast<int>(segments), core.Joiner()->SegmentCount());
    EXPECT_EQ(segments, core.LastReport().entries.size());
    for (const SegmentEntryReport& e : core.LastReport().entries) EXPECT_EQ(EntryState::Accepted, e.state) << e.path;

    const int64_t total = core.Stream().Size(nullptr);
    EXPECT_EQ(total, static_cast<int64_t>(ReadFrom(core.Stream(), 0, total).size()));
    fault::Reset();
    EXPECT_EQ(segments + 1, opens->size());
    for (const auto& [name, count] : *opens) EXPECT_EQ(1, count) << name;

    // A load that reads no stream facts (a copy's) opens the first alone.
    opens->clear();
    fault::Plan().failOpen = [opens](const std::string& path) {
        ++(*opens)[path.substr(path.find_last_of("/\\") + 1)];
        return false;
    };
    SegmentSourceCore copying;
    copying.SetOpenOnRead(Choice::On);
    copying.SetReadsStreamFacts(false);
    ASSERT_HR(S_OK, copying.LoadNamedList(L"list", list));
    EXPECT_EQ((std::map<std::string, int>{{"list.mzl", 1}, {"first.mpg", 1}}), *opens);
    EXPECT_EQ(total, copying.Stream().Size(nullptr));
    fault::Reset();

    // Off, the load opens every one.
    opens->clear();
    fault::Plan().failOpen = [opens](const std::string& path) {
        ++(*opens)[path];
        return false;
    };
    SegmentSourceCore everyOne;
    everyOne.SetOpenOnRead(Choice::Off);
    ASSERT_HR(S_OK, everyOne.LoadNamedList(L"list", list));
    fault::Reset();
    EXPECT_EQ(segments + 1, opens->size());
}

TEST_F(OpenOnReadTest, ReadersOnSeveralThreadsOpenEachSegmentOnce) {
    // Eight readers at once, each from its own place on (as a mount's
    // threads read), meet segments no read has opened yet: each is opened
    // once, and every reader gets the joined bytes.
    const std::string list = ProgramStreamList("threads", 60, false);
    const Loaded whole = LoadWith(list, Choice::Off, 8);
    ASSERT_HR(S_OK, whole.result);
    auto opens = std::make_shared<std::map<std::string, int>>();
    auto opensLock = std::make_shared<std::mutex>();
    fault::Plan().failOpen = [opens, opensLock](const std::string& path) {
        std::lock_guard<std::mutex> hold(*opensLock);
        ++(*opens)[path];
        return false;
    };
    SegmentSourceCore core;
    core.SetFilesInFlight(8);
    core.SetOpenOnRead(Choice::On);
    core.SetReadsStreamFacts(false);
    ASSERT_HR(S_OK, core.LoadNamedList(L"list", list));
    EXPECT_EQ(2u, opens->size()) << "the load opened more than the list and the first segment";
    const SegmentJoiner& joiner = *core.Joiner();
    const int64_t total = core.Stream().Size(nullptr);
    ASSERT_EQ(static_cast<int64_t>(whole.bytes.size()), total);
    std::vector<Bytes> got(8, Bytes(static_cast<size_t>(total)));
    std::vector<std::thread> readers;
    for (size_t t = 0; t < got.size(); ++t) {
        readers.emplace_back([&, t] {
            // From a place of its own round to it again, in pieces of 3000.
            const int64_t from = total * static_cast<int64_t>(t) / static_cast<int64_t>(got.size());
            for (int64_t done = 0; done < total;) {
                const int64_t at = (from + done) % total;
                const auto want = static_cast<uint32_t>(std::min<int64_t>(3000, total - at));
                uint32_t delivered = 0;
                if (FAILED(joiner.ReadAt(at, &got[t][static_cast<size_t>(at)], want, &delivered)) || delivered == 0)
                    return;
                done += delivered;
            }
        });
    }
    for (std::thread& r : readers) r.join();
    fault::Reset();
    for (const Bytes& bytes : got) EXPECT_TRUE(bytes == whole.bytes);
    EXPECT_EQ(61u, opens->size());
    for (const auto& [path, count] : *opens) EXPECT_EQ(1, count) << path;
}

}  // namespace
}  // namespace qm
