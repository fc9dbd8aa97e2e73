// Which files of a recording list keeps, from what the probes made of each.
#include "tools/RecordingJudgment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::tool {
namespace {

using K = StreamKind;
using V = Verdict;

// A file by its probe: a kind that begins it, a kind found further in (an
// H.264 parameter set behind the cut), nothing, or no byte at all.
ProbedFile Begins(K kind) { return {0, false, true, kind, true}; }
ProbedFile FoundInside(K kind) { return {0, false, true, kind, false}; }
ProbedFile Nothing() { return {}; }
ProbedFile Empty() { return {0, true, false, K{}, false}; }

struct Case {
    const char* name;
    std::vector<ProbedFile> files;  // in the list's order, given in that order unless noted
    std::vector<size_t> given;      // the order given, when it differs
    bool decided;
    K kind;
    std::vector<V> verdicts;
};

TEST(RecordingJudgmentTest, KindAndVerdictOfEachFile) {
    const Case cases[] = {
        {"program stream cut by size",
         {Begins(K::Mpeg2Program), Nothing(), Begins(K::Mpeg2Video), FoundInside(K::H264Elementary)},
         {},
         true,
         K::Mpeg2Program,
         {V::Segment, V::Continuation, V::Faked, V::Continuation}},
        // Pieces cut at video packets outnumber the one file that begins
        // the program stream, and do not outvote it.
        {"look-alikes do not vote",
         {Begins(K::Mpeg2Program), Begins(K::Mpeg2Video), Begins(K::Mpeg2Video)},
         {},
         true,
         K::Mpeg2Program,
         {V::Segment, V::Faked, V::Faked}},
        {"a look-alike before the first file is a stream of its own",
         {Begins(K::Mpeg2Video), Nothing(), Begins(K::Mpeg2Transport), Nothing()},
         {},
         true,
         K::Mpeg2Transport,
         {V::OtherKind, V::BeforeFirst, V::Segment, V::Continuation}},
        {"a VideoCD file cut at its packs",
         {Begins(K::Mpeg1VideoCd), Begins(K::Mpeg1System), Begins(K::Mpeg1Video)},
         {},
         true,
         K::Mpeg1VideoCd,
         {V::Segment, V::Faked, V::Faked}},
        {"another real kind among the pieces",
         {Begins(K::Mpeg2Transport), Begins(K::Avi), Nothing(), Empty()},
         {},
         true,
         K::Mpeg2Transport,
         {V::Segment, V::OtherKind, V::Continuation, V::Empty}},
        {"elementary video has no look-alike pieces",
         {Begins(K::Mpeg2Video), FoundInside(K::H264Elementary), Begins(K::Mpeg1Video)},
         {},
         true,
         K::Mpeg2Video,
         {V::Segment, V::Continuation, V::OtherKind}},
        // AVI segments are not joined by their bytes: nothing continues one.
        {"no continuation of AVI",
         {Begins(K::Avi), Nothing(), Begins(K::Avi), Begins(K::Mpeg2Program)},
         {},
         true,
         K::Avi,
         {V::Segment, V::NoStream, V::Segment, V::OtherKind}},
        {"a tie goes to the kind given first",
         {Begins(K::Mpeg2Program), Begins(K::Mpeg2Transport)},
         {1, 0},
         true,
         K::Mpeg2Transport,
         {V::OtherKind, V::Segment}},
        {"a parameter set behind the cut begins no H.264 stream",
         {FoundInside(K::H264Elementary), Nothing()},
         {},
         false,
         K{},
         {V::NoStream, V::NoStream}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ProbedFile> files = c.files;
        for (size_t i = 0; i < files.size(); ++i) files[i].given = c.given.empty() ? i : c.given[i];
        const Judgment j = JudgeRecording(files);
        EXPECT_EQ(c.decided, j.decided);
        if (c.decided) {
            EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(j.kind));
        }
        ASSERT_EQ(c.verdicts.size(), j.verdicts.size());
        for (size_t i = 0; i < c.verdicts.size(); ++i)
            EXPECT_EQ(static_cast<int>(c.verdicts[i]), static_cast<int>(j.verdicts[i])) << "file " << i;
    }
}

}  // namespace
}  // namespace qm::tool
