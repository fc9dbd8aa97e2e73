/*
 * Writes small list files into a temporary folder, reads them with ReadSegmentList and checks the
 * HRESULT together with the entries that come back. Most tests go through the fixture's Load,
 * which leaves the list's path and the entries in the fixture for the checks after it. The table
 * of cases covers the text format, and the later tests cover names, failures, lengths and folders.
 * Two tests change the process's current folder and one plants an open failure; each is undone
 * before the next test, because both outlive the object that set them.
 */
#include "core/ReadSegmentList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#ifdef _WIN32
#include "platform/KernelHandle.h"
#endif
#include "platform/PlatformTypes.h"
#include "platform/ReadOnlyFile.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::WriteTextFile;

// True when this process holds no open file on the path.
bool NothingHoldsOpen(const std::string& path) {
#ifdef _WIN32
    // The list is opened sharing everything: only an open that shares nothing is refused while it is held.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a sharing violation counts as held. An open that fails for another reason, such as a
    // missing file, still gives true.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
    const KernelHandle opened(h);  // closed on the way out
    return true;
#else
    std::error_code ec;
    // The links under /proc/self/fd show resolved paths, so the path is resolved too; a temporary
    // folder reached through a symbolic link would otherwise never match. Where that folder cannot
    // be listed, the loop runs zero times and the answer is true.
    const fs::path target = fs::canonical(path, ec);
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == target) return false;
    }
    return true;
#endif
}

class ReadSegmentListTest : public ::testing::Test {
protected:
    // Reset on both sides, so an open failure planted by one test cannot reach another, even when
    // an ASSERT leaves the test early.
    void SetUp() override { fault::Reset(); }
    void TearDown() override { fault::Reset(); }

    // Writes the list file and reads it back.
    HRESULT Load(const std::string& content, const std::string& name = "list.mzl") {
        listPath = folder.File(name);
        EXPECT_TRUE(WriteTextFile(listPath, content));
        // Filled beforehand so that a call which fails without clearing its output shows up: the
        // failing cases expect an empty list, not "left over".
        entries = {"left over"};
        return ReadSegmentList(listPath, &entries);
    }
    // Path() ends in a separator, so the text is simply appended. An empty text therefore gives
    // the folder path itself, which is what the bare semicolon case expects.
    SegmentList InFolder(const std::vector<std::string>& texts) const {
        SegmentList list;
        for (const auto& t : texts) list.push_back(folder.Path() + t);
        return list;
    }

    TempFolder folder;
    std::string listPath;
    SegmentList entries;
};

struct ListCase {
    const char* name;
    std::string content;
    HRESULT result;
    std::vector<std::string> texts;  // each entry after the list file's folder
};

TEST_F(ReadSegmentListTest, ListFileContents) {
    using namespace std::string_literals;
    // A ';' ends the entry and drops the line break with it; without one the CR LF stays in the
    // entry, as in "seg2.avi\r\n". An empty line gives no entry, but a lone ';' gives an empty
    // one, so the first alone is E_INVALIDARG and the second S_OK. The s suffix keeps the text
    // after the embedded NUL in the content. The UTF-8 mark is a literal of its own because the D
    // of the magic would be read as another hex digit of \xBF.
    const ListCase cases[] = {
        {"comment after semicolon", "DZMP\r\nseg1.avi;written 12:00\r\n", S_OK, {"seg1.avi"}},
        {"either magic", "DZDV\r\nseg1.avi;\r\n", S_OK, {"seg1.avi"}},
        {"no semicolon keeps CR LF", "DZMP\r\nseg2.avi\r\n", S_OK, {"seg2.avi\r\n"}},
        {"last line without break", "DZMP\r\nseg1.avi;\r\nseg3.avi", S_OK, {"seg1.avi", "seg3.avi"}},
#ifndef _WIN32
        // Only a leading slash makes an entry absolute here.
        {"drive letter stays relative", "DZMP\r\nD:\\other\\seg4.avi;\r\n", S_OK, {"D:\\other\\seg4.avi"}},
#endif
        {"empty lines name no file", "DZDV\r\n\r\ntake1.avi;\r\ntake2.avi;\r\n\r\n", S_OK, {"take1.avi", "take2.avi"}},
        {"empty lines, LF only", "DZDV\n\ntake1.avi;\n\n", S_OK, {"take1.avi"}},
        {"only empty lines", "DZMP\r\n\r\n\n\r\n", E_INVALIDARG, {}},
        {"bare semicolon", "DZMP\r\n;\r\n", S_OK, {""}},
        {"first semicolon cuts", "DZMP\r\nseg1;c;d\r\n", S_OK, {"seg1"}},
        {"text stops at a NUL", "DZMP\r\nse\0g1;\r\nseg2;\r\n"s, S_OK, {"se", "seg2"}},
        {"LF-only header", "DZMP\nseg1.avi;\r\n", S_OK, {"seg1.avi"}},
        {"LF-only throughout", "DZDV\nseg1.avi;\nseg2.avi;a\n", S_OK, {"seg1.avi", "seg2.avi"}},
        {"UTF-8 mark before the magic",
         "\xEF\xBB\xBF"
         "DZDV\r\nseg1.avi;\r\n",
         S_OK,
         {"seg1.avi"}},
        {"UTF-8 mark, LF only",
         "\xEF\xBB\xBF"
         "DZDV\nseg1.avi;\n",
         S_OK,
         {"seg1.avi"}},
        // Whatever follows the magic on its line is not an entry, and the
        // last line is still read.
        {"text after the magic", "DZMPxx\r\nseg1;\r\nseg2;\r\n", S_OK, {"seg1", "seg2"}},
        {"space after the magic", "DZMP \r\nseg1;\r\nseg2;\r\n", S_OK, {"seg1", "seg2"}},
        {"version after the magic", "DZMP v2\r\nseg1;\r\nseg2;\r\n", S_OK, {"seg1", "seg2"}},
        {"comment after the magic", "DZDV;x\r\nseg1;\r\nseg2", S_OK, {"seg1", "seg2"}},
        {"UTF-8 mark, text after the magic",
         "\xEF\xBB\xBF"
         "DZDV v2\nseg1;\nseg2;\n",
         S_OK,
         {"seg1", "seg2"}},
        {"magic only", "DZMP\r\n", E_INVALIDARG, {}},
        {"magic without line end", "DZMP", E_INVALIDARG, {}},
        {"empty file", "", E_INVALIDARG, {}},
        {"short file", "DZ", E_INVALIDARG, {}},
        {"magic is case sensitive", "dzmp\r\nseg1;\r\n", E_INVALIDARG, {}},
        {"wrong magic", "RIFF\r\nseg1;\r\n", E_INVALIDARG, {}},
        {"LF-only header, last line without break", "DZMP\nX", S_OK, {"X"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_HR(c.result, Load(c.content));
        // Must follow Load, which fills both entries and listPath.
        EXPECT_EQ(InFolder(c.texts), entries);
        // Checked for the failing cases too: a rejected list must be closed as well as one that
        // was read.
        EXPECT_TRUE(NothingHoldsOpen(listPath));
    }
}

TEST_F(ReadSegmentListTest, TheExtensionDecidesNotTheMagic) {
    // Both extensions match in upper, lower or mixed case, and each name is tried with both
    // magics.
    for (const char* name : {"a.mzl", "b.dzl", "c.MZL", "d.Dzl"}) {
        for (const char* magic : {"DZMP", "DZDV"}) {
            SCOPED_TRACE(std::string(name) + " " + magic);
            EXPECT_HR(S_OK, Load(std::string(magic) + "\r\nseg1.mpg;\r\n", name));
            EXPECT_EQ(InFolder({"seg1.mpg"}), entries);
        }
    }
}

// A .dzl counts only at the very end of the name: neither "take1.dzl.avi" nor a file in the folder
// "cap.dzl" is taken for a list.
TEST_F(ReadSegmentListTest, AnyOtherNameIsASingleMediaFile) {
    // Nothing is opened: the name need not exist, or may even hold a list.
    for (const std::string& name :
         {std::string("C:\\cap\\take1.dzl.avi"), std::string("C:\\cap.dzl\\take1"), folder.File("missing.mpg")}) {
        SegmentList list = {"left over"};
        EXPECT_HR(S_OK, ReadSegmentList(name, &list));
        EXPECT_EQ(SegmentList{name}, list);
    }
    ASSERT_TRUE(WriteTextFile(folder.File("list.mpg"), "DZMP\r\nseg1;\r\n"));
    SegmentList list;
    EXPECT_HR(S_OK, ReadSegmentList(folder.File("list.mpg"), &list));
    EXPECT_EQ(SegmentList{folder.File("list.mpg")}, list);
}

TEST_F(ReadSegmentListTest, FailuresToReachTheListFile) {
    SegmentList list = {"left over"};
    EXPECT_HR(E_INVALIDARG, ReadSegmentList(folder.File("missing.mzl"), &list));
    EXPECT_TRUE(list.empty());
    EXPECT_HR(E_INVALIDARG, ReadSegmentList(folder.Path() + "sub.dzl", &list));  // no such file
    fs::create_directory(folder.File("dir.dzl"));
    EXPECT_HR(E_INVALIDARG, ReadSegmentList(folder.File("dir.dzl"), &list));
    ASSERT_TRUE(WriteTextFile(folder.File("ok.mzl"), "DZMP\r\nseg1;\r\n"));
    // The file exists and holds a good list, so the planted open failure is the only reason left
    // for E_INVALIDARG.
    fault::Plan().failOpen = [](const std::string&) { return true; };
    EXPECT_HR(E_INVALIDARG, ReadSegmentList(folder.File("ok.mzl"), &list));
    // Lifted first, so that the null output is the only thing wrong with the last call.
    fault::Reset();
    EXPECT_HR(E_POINTER, ReadSegmentList(folder.File("ok.mzl"), nullptr));
}

TEST_F(ReadSegmentListTest, TakesAtMostAThousandLines) {
    std::string content = "DZMP\r\n";
    for (int i = 0; i < 1500; ++i) content += "s" + std::to_string(i) + ".mpg;\r\n";
    ASSERT_HR(S_OK, Load(content));
    // Lines beyond the limit are dropped without an error: of s0 to s1499, s0 to s999 remain and
    // the result is still S_OK.
    ASSERT_EQ(1000u, entries.size());
    EXPECT_EQ(folder.File("s0.mpg"), entries.front());
    EXPECT_EQ(folder.File("s999.mpg"), entries.back());
}

// Whatever the folder's length, a line is one entry: a long comment after
// the ';' neither splits it nor pushes later entries out.
TEST_F(ReadSegmentListTest, ALongLineIsOneEntryWhateverItsLength) {
    // A reader that cut lines at a fixed size would return the rest of the comment as an extra
    // entry of c's between "first" and "next".
    for (size_t comment : {size_t{10}, size_t{300}, size_t{5000}, size_t{70000}}) {
        SCOPED_TRACE(comment);
        ASSERT_HR(S_OK, Load("DZMP\r\nfirst;" + std::string(comment, 'c') + "\r\nnext;\r\n"));
        EXPECT_EQ(InFolder({"first", "next"}), entries);
    }
    // A path longer than any platform takes is kept as an entry (its open
    // says it is too long) and the lines after it are read as ever.
    ASSERT_HR(S_OK, Load("DZMP\r\n" + std::string(200000, 'p') + "\r\nnext;\r\n"));
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(folder.File("next"), entries[1]);
    // Having no ';', this entry also keeps its CR LF, so only its failure to open and the cause
    // are checked, not its text.
    EXPECT_FALSE(ReadOnlyFile::Open(entries[0]).IsOpen());
    EXPECT_EQ(FileCause::NameTooLong, ReadOnlyFile::Open(entries[0]).OpenError().cause);
}

// The same list gives the same entries by a relative name, an absolute one
// and from deep below.
TEST_F(ReadSegmentListTest, TheSameListReadsTheSameByAnyPath) {
    // Adds folders of 40 letters until the path has at least 300 characters, more than the classic
    // Windows limit of 260. From a start of 20, seven folders of 41 characters with their
    // separator give 307.
    std::string deep = folder.Path();
    while (deep.size() < 300) deep += std::string(40, 'd') + test::Separator();
    ASSERT_TRUE(fs::create_directories(deep));
    const std::string content = "DZMP\r\nseg1;" + std::string(400, 'c') + "\r\nseg2;\r\nseg3;\r\n";
    ASSERT_TRUE(WriteTextFile(deep + "list.mzl", content));
    SegmentList fromDeep;
    ASSERT_HR(S_OK, ReadSegmentList(deep + "list.mzl", &fromDeep));
    EXPECT_EQ((SegmentList{deep + "seg1", deep + "seg2", deep + "seg3"}), fromDeep);

    const fs::path before = fs::current_path();
    fs::current_path(deep);
    SegmentList relative;
    const HRESULT hr = ReadSegmentList("list.mzl", &relative);
    std::error_code ec;
    // Put back before the ASSERT, which would return from the test and leave the process in a
    // folder that is about to be removed. The error code form keeps a failure here from throwing.
    fs::current_path(before, ec);
    ASSERT_HR(S_OK, hr);
    // The list name has no folder part, so nothing is put before the entries.
    EXPECT_EQ((SegmentList{"seg1", "seg2", "seg3"}), relative);
}

TEST_F(ReadSegmentListTest, AbsoluteEntriesAreUsedAsTheyStand) {
#ifdef _WIN32
    const std::string absolute[] = {"D:\\other\\seg4.avi", "\\\\server\\share\\seg5.avi"};
#else
    const std::string absolute[] = {"/other/seg4.avi", "/seg5.avi"};
#endif
    // The relative entry stands between two absolute ones to show that each line is judged by
    // itself.
    ASSERT_HR(S_OK, Load("DZMP\r\n" + absolute[0] + ";\r\nrel.avi;\r\n" + absolute[1] + ";\r\n"));
    EXPECT_EQ((SegmentList{absolute[0], folder.File("rel.avi"), absolute[1]}), entries);
}

// The cut at ';' applies to the line, not to the joined path. Cutting after joining would shorten
// the entry to the part of the folder before ";b".
TEST_F(ReadSegmentListTest, ASemicolonInTheFolderIsPartOfThePath) {
    const std::string sub = folder.File("a;b");
    ASSERT_TRUE(fs::create_directory(sub));
    const std::string list = sub + test::Separator() + "list.dzl";
    ASSERT_TRUE(WriteTextFile(list, "DZDV\r\nseg1.avi;\r\n"));
    SegmentList entriesRead;
    ASSERT_HR(S_OK, ReadSegmentList(list, &entriesRead));
    EXPECT_EQ(SegmentList{sub + test::Separator() + "seg1.avi"}, entriesRead);
}

TEST_F(ReadSegmentListTest, ANameWithoutFolderIsRelativeToTheCurrentFolder) {
    ASSERT_TRUE(WriteTextFile(folder.File("list.dzl"), "DZMP\r\nseg1.avi;\r\n"));
    std::error_code ec;
    const fs::path before = fs::current_path();
    fs::current_path(folder.Path());
    SegmentList list;
    const HRESULT hr = ReadSegmentList("list.dzl", &list);
    // Restored before the checks and before the fixture removes the folder.
    fs::current_path(before, ec);
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(SegmentList{"seg1.avi"}, list);
}

// Lists written on Windows, with backslashes, are read on every platform,
// and their entries keep the list's own separators.
TEST_F(ReadSegmentListTest, ABackslashSeparatesFoldersInTheListName) {
    ASSERT_TRUE(fs::create_directory(folder.File("sub")));
    ASSERT_TRUE(WriteTextFile(folder.File("sub") + test::Separator() + "list.mzl", "DZMP\r\nseg1;\r\n"));
    SegmentList list;
    // The file is written with the platform's separator but named with a backslash, so the open
    // has to accept either. The entry takes the folder part as it was given, giving "sub\seg1"
    // even where the platform uses a slash.
    ASSERT_HR(S_OK, ReadSegmentList(folder.Path() + "sub\\list.mzl", &list));
    EXPECT_EQ(SegmentList{folder.Path() + "sub\\seg1"}, list);
}

}  // namespace
}  // namespace qm
