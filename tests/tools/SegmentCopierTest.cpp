// The cat copier into each kind of output: the kernel's copies, where they
// are refused the buffered path, and a segment that shrank after the load.
#include "tools/SegmentCopier.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "core/SegmentSourceCore.h"
#include "tools/HresultText.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm::tool {
namespace {

using Bytes = std::vector<uint8_t>;

// Three program stream segments of odd sizes, listed in order.
struct Segments {
    test::TempFolder folder;
    SegmentList paths;
    Bytes joined;

    Segments() {
        const size_t sizes[] = {70001, 1, 300007};
        for (size_t i = 0; i < 3; ++i) {
            const uint32_t seed = static_cast<uint32_t>(5 + i);
            const Bytes b = i == 0 ? test::ProgramStreamBytes(sizes[i], seed) : test::PatternBytes(sizes[i], seed);
            const std::string path = folder.File("take" + std::to_string(i) + ".mpg");
            EXPECT_TRUE(test::WriteFile(path, b));
            paths.push_back(path);
            joined.insert(joined.end(), b.begin(), b.end());
        }
    }
};

// Standard output pointed at another descriptor for one scope.
class StdoutTo {
public:
    explicit StdoutTo(int descriptor) {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        ::dup2(descriptor, STDOUT_FILENO);
    }
    ~StdoutTo() {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
    StdoutTo(const StdoutTo&) = delete;
    StdoutTo& operator=(const StdoutTo&) = delete;

private:
    int saved;
};

SegmentCopier::Outcome Copy(SegmentSourceCore& source, const std::string& out, int64_t* copied,
                            ReadFailure* why = nullptr) {
    OutputFile output;
    if (!output.Open(out)) return SegmentCopier::Outcome::WriteFailed;
    SegmentCopier copier(source.Stream(), source.Joiner(), output);
    ProgressBar progress(nullptr, source.Stream().Size(nullptr));
    const SegmentCopier::Outcome outcome = copier.Run(progress);
    *copied = copier.Copied();
    if (why) *why = copier.EndedEarlyBecause();
    if (outcome == SegmentCopier::Outcome::Done && !output.Finish()) return SegmentCopier::Outcome::WriteFailed;
    if (outcome == SegmentCopier::Outcome::ReadFailed)
        ADD_FAILURE() << "read failed: " << HresultText(copier.ReadResult());
    return outcome;
}

enum class Target { NewFile, StdoutFile, StdoutAppending, StdoutPipe, DevNull };

struct OutputCase {
    const char* name;
    Target target;
};

const OutputCase kOutputs[] = {
    {"a new file (copy_file_range)", Target::NewFile},
    {"standard output to a file", Target::StdoutFile},
    // The kernel refuses to copy into a file opened for appending.
    {"standard output appending to a file with bytes in it", Target::StdoutAppending},
    {"standard output into a pipe (sendfile)", Target::StdoutPipe},
    {"/dev/null", Target::DevNull},
};

TEST(SegmentCopier, EveryKindOfOutputGetsTheJoinedBytes) {
    Segments segments;
    SegmentSourceCore source;
    ASSERT_HR(S_OK, source.LoadSegmentList(segments.paths));
    const std::string prefix = "already here\n";
    for (const OutputCase& c : kOutputs) {
        SCOPED_TRACE(c.name);
        const std::string path = segments.folder.File("out");
        ::unlink(path.c_str());
        int64_t copied = -1;
        SegmentCopier::Outcome outcome;
        Bytes got;
        Bytes expected = segments.joined;
        switch (c.target) {
        case Target::NewFile:
            outcome = Copy(source, path, &copied);
            got = test::ReadWholeFile(path);
            break;
        case Target::StdoutFile:
        case Target::StdoutAppending: {
            const bool append = c.target == Target::StdoutAppending;
            if (append) {
                ASSERT_TRUE(test::WriteTextFile(path, prefix));
                expected.insert(expected.begin(), prefix.begin(), prefix.end());
            }
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
            ASSERT_GE(fd, 0);
            {
                StdoutTo redirect(fd);
                outcome = Copy(source, "-", &copied);
            }
            ::close(fd);
            got = test::ReadWholeFile(path);
            break;
        }
        case Target::StdoutPipe: {
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            std::thread reader([&] {
                uint8_t b[65536];
                for (ssize_t n; (n = ::read(ends[0], b, sizeof b)) > 0;) got.insert(got.end(), b, b + n);
            });
            {
                StdoutTo redirect(ends[1]);
                outcome = Copy(source, "-", &copied);
            }
            ::close(ends[1]);
            reader.join();
            ::close(ends[0]);
            break;
        }
        case Target::DevNull:
            outcome = Copy(source, "/dev/null", &copied);
            got = expected;  // nothing to read back; the count says it all
            break;
        }
        EXPECT_EQ(outcome, SegmentCopier::Outcome::Done);
        EXPECT_EQ(copied, static_cast<int64_t>(segments.joined.size()));
        EXPECT_TRUE(got == expected) << "got " << got.size() << " bytes, expected " << expected.size();
    }
}

// The joiner's layout keeps the size a segment had at the load; the kernel's
// copy meets the shorter file and the copy must stop there, not fill in or
// shift the next segment's bytes.
TEST(SegmentCopier, ASegmentThatShrankAfterTheLoadEndsTheCopyAtItsNewEnd) {
    Segments segments;
    SegmentSourceCore source;
    ASSERT_HR(S_OK, source.LoadSegmentList(segments.paths));
    const int64_t kept = 1000;
    ASSERT_EQ(::truncate(segments.paths[2].c_str(), kept), 0);
    const int64_t end = 70001 + 1 + kept;
    // Standard output to a file of the test's own: copy_file_range, and the
    // bytes stay to be looked at whatever the copy does with a file it names.
    const std::string path = segments.folder.File("out");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    int64_t copied = -1;
    SegmentCopier::Outcome outcome;
    ReadFailure why;
    {
        StdoutTo redirect(fd);
        outcome = Copy(source, "-", &copied, &why);
    }
    ::close(fd);
    EXPECT_EQ(outcome, SegmentCopier::Outcome::EndedEarly);
    EXPECT_EQ(copied, end);
    // The tool names the segment and the cause.
    EXPECT_EQ(2, why.segment);
    EXPECT_EQ(kept, why.fileOffset);
    EXPECT_STREQ("shortened", FileCauseKey(why.error.cause));
    const Bytes got = test::ReadWholeFile(path);
    ASSERT_EQ(got.size(), static_cast<size_t>(end));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), segments.joined.begin()));
}

}  // namespace
}  // namespace qm::tool
