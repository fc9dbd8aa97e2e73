/*
 * Runs ReadOnlyFile against real files in a TempFolder, checking sizes, seeks, reads that meet the
 * end, refused paths and backslash separators.
 */
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include "platform/ReadOnlyFile.h"

namespace qm::test {

TEST(ReadOnlyFile, ReadsSizeSeeksAndReportsMissingFiles) {
    TempFolder folder;
    const std::string path = folder.File("pattern.bin");
    ASSERT_TRUE(WritePatternFile(path, 70000, 7));

    ReadOnlyFile file = ReadOnlyFile::Open(path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Stat().Value().size, 70000);
    ASSERT_TRUE(file.SeekTo(69990));
    uint8_t buffer[32] = {};
    // 70000 - 69990 leaves 10 bytes for a buffer of 32, so the read comes back short; the next one
    // finds the end and succeeds with 0.
    EXPECT_EQ(file.Read(buffer, sizeof buffer).Value(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], PatternByte(69990 + i, 7));
    EXPECT_EQ(file.Read(buffer, sizeof buffer).Value(), 0u);

    EXPECT_FALSE(ReadOnlyFile::Open(folder.File("missing.bin")).IsOpen());
    // A folder is no file, though POSIX can open one for reading.
    EXPECT_FALSE(ReadOnlyFile::Open(folder.Path()).IsOpen());
}

TEST(ReadOnlyFile, BackslashSeparatesFolders) {
    TempFolder folder;
    ASSERT_TRUE(WritePatternFile(folder.File("a.bin"), 5, 1));
    std::string windowsStyle = folder.Path();
    for (char& c : windowsStyle)
        if (c == '/') c = '\\';
    EXPECT_TRUE(ReadOnlyFile::Open(windowsStyle + "a.bin").IsOpen());
}

}  // namespace qm::test
