// A recorder is never in the way of a loaded recording, nor it in the
// recorder's: while a load holds the segments and has read the list, the
// recorder opens a segment for writing (sharing reading only, as capture
// programs do) and appends, renames a segment and the list, and deletes a
// segment, each of which succeeds. Under Wine this holds the share modes
// the files are opened with.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#include <fstream>
#endif

#include <string>
#include <vector>

#include "platform/WidePath.h"
#include "core/SegmentSourceCore.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

#ifdef _WIN32
std::wstring Wide(const std::string& path) {
    std::wstring wide;
    WideOfUtf8(path, &wide);
    return wide;
}

// The system's error of a failed step, 0 when it went through.
unsigned long AppendAsRecorder(const std::string& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD written = 0;
    SetFilePointer(file, 0, nullptr, FILE_END);
    const BOOL wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    const unsigned long error = wrote && written == bytes.size() ? 0 : GetLastError();
    CloseHandle(file);
    return error;
}
unsigned long Rename(const std::string& from, const std::string& to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0) ? 0 : GetLastError();
}
unsigned long Delete(const std::string& path) { return DeleteFileW(Wide(path).c_str()) ? 0 : GetLastError(); }
#else
unsigned long AppendAsRecorder(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good() ? 0 : 1;
}
unsigned long Rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : 1;
}
unsigned long Delete(const std::string& path) { return std::remove(path.c_str()) == 0 ? 0 : 1; }
#endif

TEST(RecorderSharingTest, TheRecorderWritesRenamesAndDeletesWhatALoadHolds) {
    using Choice = SegmentSourceCore::FollowChoice;
    for (Choice choice : {Choice::Snapshot, Choice::Follow}) {
        SCOPED_TRACE(choice == Choice::Follow ? "followed" : "snapshot");
        test::TempFolder folder;
        ASSERT_TRUE(test::WriteFile(folder.File("a.mpg"), test::ProgramStreamBytes(3000, 1)));
        ASSERT_TRUE(test::WriteFile(folder.File("b.mpg"), test::ProgramStreamBytes(2000, 2)));
        ASSERT_TRUE(test::WriteTextFile(folder.File("rec.mzl"), "DZMP\r\na.mpg;\r\nb.mpg;\r\n"));
        SegmentSourceCore core;
        core.SetFollowing(choice);
        ASSERT_HR(S_OK, core.LoadNamedList(L"rec.mzl", folder.File("rec.mzl")));
        ASSERT_EQ(2, core.Joiner()->SegmentCount());

        EXPECT_EQ(0u, AppendAsRecorder(folder.File("b.mpg"), test::ProgramStreamBytes(500, 3)));
        EXPECT_EQ(0u, Rename(folder.File("rec.mzl"), folder.File("rec-old.mzl")));
        EXPECT_EQ(0u, Rename(folder.File("b.mpg"), folder.File("b-kept.mpg")));
        EXPECT_EQ(0u, Delete(folder.File("a.mpg")));
        // The name is free again for the recorder's next file.
        EXPECT_TRUE(test::WriteFile(folder.File("a.mpg"), test::ProgramStreamBytes(100, 4)));
    }
}

}  // namespace
}  // namespace qm
