// The file keeps its own position: seeks, reads that move it, the end, and
// a moved-from file handing its position over.
#include "platform/ReadOnlyFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "platform/FaultInjection.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

using test::PatternByte;

// Gives each test a fresh folder with one file of 70000 pattern bytes. A byte's expected value
// follows from its offset and the seed 3, so a read's content reveals the position it really
// started from.
class ReadOnlyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder.File("bytes.bin");
        ASSERT_TRUE(test::WritePatternFile(path, kSize, 3));
    }
    // Reads count bytes at the file's position; true when they are the bytes at `at`.
    static bool ReadsBytesAt(ReadOnlyFile& file, int64_t at, uint32_t count) {
        std::vector<uint8_t> buffer(count);
        // A failed read has the value 0, so for a nonzero count it is rejected here just like a
        // short read.
        if (file.Read(buffer.data(), count).Value() != count) return false;
        for (uint32_t k = 0; k < count; ++k)
            if (buffer[k] != PatternByte(at + k, 3)) return false;
        return true;
    }

    // Large enough that a seek to 65536, beyond the range of 16 bits, still has 4464 bytes after
    // it.
    static constexpr int64_t kSize = 70000;
    test::TempFolder folder;
    std::string path;
};

TEST_F(ReadOnlyFileTest, ReadsMoveThePositionThatSeeksSet) {
    ReadOnlyFile file = ReadOnlyFile::Open(path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(ReadsBytesAt(file, 0, 1000));
    // No seek comes between the two reads, so the second must start at 1000 by itself.
    EXPECT_TRUE(ReadsBytesAt(file, 1000, 5000)) << "the read did not go on where the last one ended";
    ASSERT_TRUE(file.SeekTo(65536));
    EXPECT_TRUE(ReadsBytesAt(file, 65536, 100));
    // Seeking backwards must drop the later position entirely, not merely move on from it.
    ASSERT_TRUE(file.SeekTo(10));
    EXPECT_TRUE(ReadsBytesAt(file, 10, 10));
}

TEST_F(ReadOnlyFileTest, TheEndAndBadOffsets) {
    ReadOnlyFile file = ReadOnlyFile::Open(path);
    ASSERT_TRUE(file.SeekTo(kSize - 10));
    std::vector<uint8_t> buffer(100);
    EXPECT_EQ(10u, file.Read(buffer.data(), 100).Value()) << "a read over the end delivers what is left";
    EXPECT_EQ(0u, file.Read(buffer.data(), 100).Value());
    EXPECT_TRUE(file.SeekTo(kSize + 5000)) << "a position past the end can be set";
    EXPECT_EQ(0u, file.Read(buffer.data(), 100).Value());
    EXPECT_FALSE(file.SeekTo(-1));
    ASSERT_TRUE(file.SeekTo(20));
    EXPECT_TRUE(ReadsBytesAt(file, 20, 30));
    ReadOnlyFile closed;
    EXPECT_FALSE(closed.SeekTo(0));
    EXPECT_EQ(0u, closed.Read(buffer.data(), 1).Value());
    EXPECT_FALSE(closed.Stat().Ok()) << "a file not open has no size";
    EXPECT_FALSE(closed.StatNow().Ok());
}

// Stat gives what the open found, without asking again; StatNow what the
// file is now. Identity tells two opens of one file from another file.
TEST_F(ReadOnlyFileTest, StatKeepsTheOpensFactsAndStatNowSeesChanges) {
    ReadOnlyFile file = ReadOnlyFile::Open(path);
    ASSERT_TRUE(file.Stat().Ok());
    const FileStat atOpen = file.Stat().Value();
    EXPECT_EQ(kSize, atOpen.size);
    ASSERT_TRUE(test::WritePatternFile(folder.File("other.bin"), 10, 1));
    EXPECT_TRUE(ReadOnlyFile::Open(path).Stat().Value().SameFileAs(atOpen));
    EXPECT_FALSE(ReadOnlyFile::Open(folder.File("other.bin")).Stat().Value().SameFileAs(atOpen));
#ifndef _WIN32
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
#endif
    {
        std::ofstream grow(path, std::ios::binary | std::ios::app);
        grow << "appended";
    }
    EXPECT_EQ(kSize, file.Stat().Value().size) << "Stat asked the platform again";
    ASSERT_TRUE(file.StatNow().Ok());
    const FileStat now = file.StatNow().Value();
    EXPECT_EQ(kSize + 8, now.size);
    EXPECT_TRUE(now.SameFileAs(atOpen));
    // What an open file is asked again is what a new open of it reads.
    const FileStat reopened = ReadOnlyFile::Open(path).Stat().Value();
    EXPECT_EQ(reopened.size, now.size);
    EXPECT_EQ(reopened.modified, now.modified);
    EXPECT_EQ(reopened.changed, now.changed);
    EXPECT_EQ(reopened.device, now.device);
    EXPECT_EQ(reopened.file, now.file);
    EXPECT_EQ(reopened.linked, now.linked);
#ifndef _WIN32
    // The append after utimensat wrote a time of its own: the set one is
    // seen on a file whose time was set last.
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
    EXPECT_EQ((FileTime{1000000000, 123456789}), ReadOnlyFile::Open(path).Stat().Value().modified);
    EXPECT_NE(ReadOnlyFile::Open(path).Stat().Value().changed, (FileTime{1000000000, 123456789}))
        << "the change time is the kernel's, not the one set";
#endif
}

TEST_F(ReadOnlyFileTest, AMovedFileKeepsItsPosition) {
    ReadOnlyFile first = ReadOnlyFile::Open(path);
    ASSERT_TRUE(first.SeekTo(4000));
    // Covers move construction; the assignment to `third` below covers the other way of handing
    // over a file.
    ReadOnlyFile second = std::move(first);
    EXPECT_TRUE(ReadsBytesAt(second, 4000, 100));
    ReadOnlyFile third;
    third = std::move(second);
    // The position continues across both moves: 4000 was set, 100 bytes were read through
    // `second`, so this read starts at 4100.
    EXPECT_TRUE(ReadsBytesAt(third, 4100, 100));
    EXPECT_FALSE(first.IsOpen());
    // Two opens of one file keep separate positions.
    ReadOnlyFile other = ReadOnlyFile::Open(path);
    EXPECT_TRUE(ReadsBytesAt(other, 0, 100));
    // Reading through `other` has not shifted this file, which stood at 4200 after its last read.
    EXPECT_TRUE(ReadsBytesAt(third, 4200, 100));
}

// A read that fails says so and why; the end of the file is no failure.
TEST_F(ReadOnlyFileTest, AFailedReadIsToldApartFromTheEnd) {
    ReadOnlyFile file = ReadOnlyFile::Open(path);
    ASSERT_TRUE(file.IsOpen());
    uint8_t buffer[16];
    ASSERT_TRUE(file.SeekTo(kSize));
    // Zero bytes with Ok set is how the end is reported; a failed read also has the value 0, so
    // callers need Ok to tell them apart.
    const FileResult<uint32_t> atEnd = file.Read(buffer, sizeof buffer);
    EXPECT_TRUE(atEnd.Ok());
    EXPECT_EQ(0u, atEnd.Value());
    // Armed only after the read at the end, so that the single failure hits the next read.
    fault::Plan().failReads = 1;
    ASSERT_TRUE(file.SeekTo(0));
    const FileResult<uint32_t> failed = file.Read(buffer, sizeof buffer);
    // The plan is global, so it is cleared before the checks and later reads run without faults.
    fault::Reset();
    EXPECT_FALSE(failed.Ok());
    EXPECT_EQ(0u, failed.Value());
    EXPECT_EQ(FileCause::IoError, failed.Error().cause);
    const FileResult<uint32_t> next = file.Read(buffer, sizeof buffer);
    EXPECT_TRUE(next.Ok()) << "a failure is the read's own, not the file's";
    EXPECT_EQ(sizeof buffer, next.Value());
}

// Why an open failed, in the platform's own terms mapped to a cause.
TEST_F(ReadOnlyFileTest, AFailedOpenSaysWhy) {
    test::TempFolder other;
    // Each path fails for a different reason: a missing file, a missing parent folder, a folder in
    // place of a file, and a name of 40000 characters, far over common limits.
    const struct {
        std::string path;
        FileCause cause;
    } cases[] = {
        {folder.File("missing.bin"), FileCause::NotFound},
        {folder.File("no-folder") + test::Separator() + "x.bin", FileCause::NotFound},
        {folder.Path(), FileCause::IsFolder},
        {folder.File(std::string(40000, 'n')), FileCause::NameTooLong},
    };
    for (const auto& c : cases) {
        // Cuts the trace to 80 characters, or the overlong name would flood a failure message.
        SCOPED_TRACE(c.path.substr(0, 80));
        const ReadOnlyFile file = ReadOnlyFile::Open(c.path);
        EXPECT_FALSE(file.IsOpen());
        // The cause is kept in the file object that failed to open, so it can be asked for after
        // Open has returned.
        EXPECT_EQ(c.cause, file.OpenError().cause)
            << FileCauseText(file.OpenError().cause) << " " << file.OpenError().code;
    }
}

}  // namespace
}  // namespace qm
