/*
 * Runs a joiner over four pattern files while opens, size queries, seeks or reads are made to
 * fail, and judges layout and bytes against a VirtualFileModel. The model is filled only with the
 * files that should have been accepted, so it predicts both where each segment starts and what
 * every offset holds. Faults are armed in a plan that outlives a single test, which is why the
 * fixture resets it before and after each one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/FaultInjection.h"
#include "joiners/MpegSegmentJoiner.h"
#include "tests/robustness/FaultCases.h"
#include "tests/robustness/VirtualFileModel.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm::test {
namespace {

// Four files of 5000, 0, 7000 and 3000 bytes, each with bytes of its own.
class MpegJoinerFaultInjected : public ::testing::Test {
protected:
    void SetUp() override {
        fault::Reset();
        const int64_t sizes[] = {5000, 0, 7000, 3000};
        for (uint32_t i = 0; i < 4; ++i) {
            paths.push_back(folder.File("seg" + std::to_string(i) + ".ts"));
            ASSERT_TRUE(WritePatternFile(paths.back(), sizes[i], i + 1));
        }
    }
    void TearDown() override { fault::Reset(); }

    // Offset 0 maps each file whole. All four files give starts 0, 5000, 5000 and 12000 and a
    // total of 15000; without the third, the last starts at 5000 and the total is 8000.
    VirtualFileModel ModelOf(const std::vector<size_t>& accepted) {
        VirtualFileModel model;
        for (size_t i : accepted) model.Append(paths[i], 0);
        return model;
    }

    TempFolder folder;
    SegmentList paths;
};

TEST_F(MpegJoinerFaultInjected, ReadsAcrossSegmentsDeliverOnlyWhatTheFilesHold) {
    MpegSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build(paths));
    VirtualFileModel model = ModelOf({0, 1, 2, 3});
    RunReadFaultCases(joiner, model);
}

TEST_F(MpegJoinerFaultInjected, AFileThatFailsDuringBuildIsLeftOutWhole) {
    auto& plan = fault::Plan();
    struct Case {
        const char* name;
        const char* kind;
        std::function<void()> arm;
        std::vector<size_t> accepted;
    };
    const std::string third = paths[2];
    const Case cases[] = {
        {"the third cannot be opened",
         "open-fail",
         [&] { plan.failOpen = [third](const std::string& p) { return p == third; }; },
         {0, 1, 3}},
        {"the first cannot be sized", "size-fail", [&] { plan.failSizes = 1; }, {1, 2, 3}},
        {"the last cannot be positioned at its start",
         "seek-fail",
         [&] {
             // Three seeks succeed, one for each earlier file including the empty one, so the
             // single failure meets the last file.
             plan.passSeeks = 3;
             plan.failSeeks = 1;
         },
         {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fault::Reset();
        // Taken as a difference, so the check does not depend on Reset clearing the counter.
        const long before = plan.injected;
        c.arm();
        MpegSegmentJoiner joiner;
        ASSERT_HR(S_OK, joiner.Build(paths));
        const long injected = plan.injected - before;
        // Disarmed before reading: from here on only the layout that Build settled on is under
        // test.
        fault::Reset();
        EXPECT_EQ(1, injected);
        VirtualFileModel model = ModelOf(c.accepted);
        EXPECT_TRUE(model.MatchesLayout(joiner));
        ASSERT_EQ(model.Total(), joiner.TotalLength());
        // Asks for 100 bytes more than exist, so a joiner that reads past its last segment shows
        // up in the delivered count.
        CheckedRead all = ReadAndCheck(joiner, model, 0, static_cast<uint32_t>(model.Total() + 100));
        EXPECT_EQ(model.Total(), all.delivered);
        EXPECT_EQ(0, all.wrongBytes);
        ReportFaults(c.kind, injected, all.wrongBytes);
    }
}

#ifndef _WIN32
TEST_F(MpegJoinerFaultInjected, FilesThatChangeAfterBuildYieldOnlyTheirOwnBytes) {
    MpegSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build(paths));
    VirtualFileModel model = ModelOf({0, 1, 2, 3});
    RunFileChangeCases(joiner, model);
}
#endif

}  // namespace
}  // namespace qm::test
