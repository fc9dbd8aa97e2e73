#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/FaultInjection.h"
#include "joiners/AviSegmentJoiner.h"
#include "joiners/JoinerFaults.h"
#include "tests/fixtures/CraftedAviSegment.h"
#include "tests/robustness/FaultCases.h"
#include "tests/robustness/VirtualFileModel.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm::test {
namespace {

constexpr int64_t kWindow = 0xfe00;

// Three segments of one index chunk each, every byte of their windows a
// pattern of its own.
class AviJoinerFaultInjected : public ::testing::Test {
protected:
    void SetUp() override {
        fault::Reset();
        for (uint32_t i = 0; i < 3; ++i) {
            CraftedAviSegment s;
            s.seed = i + 1;
            s.fileSize = 0x20000 + 0x3000 * i;
            s.patternBytes = s.fileSize;
            s.chunkOffsets = {0x8000};
            paths.push_back(folder.File("seg" + std::to_string(i) + ".avi"));
            ASSERT_TRUE(WriteCraftedAviSegment(paths.back(), s));
        }
    }
    void TearDown() override { fault::Reset(); }

    // The whole virtual file, read with nothing injected.
    static std::vector<uint8_t> WholeFile(AviSegmentJoiner& joiner) {
        std::vector<uint8_t> bytes(static_cast<size_t>(joiner.TotalLength()));
        uint32_t delivered = 0;
        EXPECT_HR(S_OK, joiner.Seek(0));
        EXPECT_HR(S_OK, joiner.Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &delivered));
        EXPECT_EQ(bytes.size(), delivered);
        return bytes;
    }

    // Header and index region as the joiner serves them, then the windows.
    VirtualFileModel ModelOf(AviSegmentJoiner& joiner) {
        VirtualFileModel model;
        std::vector<uint8_t> whole = WholeFile(joiner);
        model.prefix.assign(whole.begin(), whole.begin() + joiner.DataStart());
        for (const std::string& p : paths) model.Append(p, kWindow);
        return model;
    }

    TempFolder folder;
    SegmentList paths;
};

TEST_F(AviJoinerFaultInjected, ReadsAcrossSegmentsDeliverOnlyWhatTheFilesHold) {
    AviSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build(paths));
    VirtualFileModel model = ModelOf(joiner);
    RunReadFaultCases(joiner, model);
}

#ifndef _WIN32
TEST_F(AviJoinerFaultInjected, FilesThatChangeAfterBuildYieldOnlyTheirOwnBytes) {
    AviSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build(paths));
    VirtualFileModel model = ModelOf(joiner);
    RunFileChangeCases(joiner, model);
}
#endif

// A fault that meets the middle segment in either pass of Build leaves it
// out whole: the virtual file is the one the other two make. Its neighbours
// are never the price of it.
TEST_F(AviJoinerFaultInjected, AFaultDuringEitherPassLeavesOnlyThatSegmentOut) {
    AviSegmentJoiner withoutMiddle;
    ASSERT_HR(S_OK, withoutMiddle.Build({paths[0], paths[2]}));
    const std::vector<uint8_t> expected = WholeFile(withoutMiddle);
    const std::string middle = paths[1];
    auto& plan = fault::Plan();
    std::map<std::string, int> opens;
    // Each fault is armed when the middle file is taken up in the pass
    // named (opened in pass 1; in pass 2 the file pass 1 kept open), so it
    // meets that file's own header read or positioning.
    auto onOpen = [&](int pass, std::function<void()> arm) {
        return [&, pass, arm] {
            auto armFor = [&, arm](const std::string& p) {
                plan.readLimit = 0;  // a standing limit holds for the middle file only
                if (p == middle) arm();
                return false;
            };
            if (pass == 1)
                plan.failOpen = [&, armFor](const std::string& p) { return ++opens[p] == 1 && armFor(p); };
            else
                fault::Joiners().secondPass = armFor;
        };
    };
    struct Case {
        const char* name;
        const char* kind;
        std::function<void()> arm;
    };
    const Case cases[] = {
        {"cannot be opened in pass 1", "open-fail",
         [&] { plan.failOpen = [&](const std::string& p) { return p == middle && ++opens[p] == 1; }; }},
        // Gone by pass 2: the file pass 1 kept open is lost there.
        {"cannot be opened in pass 2", "open-fail",
         [&] {
             fault::Joiners().secondPass = [&](const std::string& p) {
                 if (p != middle) return false;
                 fault::detail::Count(plan.openFaults);
                 return true;
             };
         }},
        {"cannot be sized in pass 1", "size-fail", onOpen(1, [&] { plan.failSizes = 1; })},
        {"cannot be sized in pass 2", "size-fail", onOpen(2, [&] { plan.failSizes = 1; })},
        {"header read fails in pass 1", "read-fail", onOpen(1, [&] { plan.failReads = 1; })},
        {"header read fails in pass 2", "read-fail", onOpen(2, [&] { plan.failReads = 1; })},
        {"header read comes up short in pass 1", "short-read", onOpen(1, [&] { plan.readLimit = 0x100; })},
        {"header read comes up short in pass 2", "short-read", onOpen(2, [&] { plan.readLimit = 0x100; })},
        {"cannot be positioned in pass 1", "seek-fail", onOpen(1, [&] { plan.failSeeks = 1; })},
        {"cannot be positioned in pass 2", "seek-fail", onOpen(2, [&] { plan.failSeeks = 1; })},
    };
    std::map<std::string, std::pair<long, int64_t>> tally;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fault::Reset();
        opens.clear();
        const long before = plan.injected;
        c.arm();
        AviSegmentJoiner joiner;
        // A fault armed at an open meets the reads that follow it: each file
        // is opened when the build comes to it.
        joiner.SetFilesInFlight(1);
        const HRESULT built = joiner.Build(paths);
        const long injected = plan.injected - before;
        fault::Reset();
        fault::ResetJoiners();
        ASSERT_HR(S_OK, built);
        EXPECT_GT(injected, 0) << "the fault was never met";
        ASSERT_EQ(2, joiner.SegmentCount());
        int first = -1, second = -1;
        joiner.SegmentInfo(0, &first, nullptr, nullptr);
        joiner.SegmentInfo(1, &second, nullptr, nullptr);
        EXPECT_EQ(0, first);
        EXPECT_EQ(2, second) << "a good segment was dropped in place of the faulty one";
        int64_t wrong = 0;
        if (joiner.TotalLength() == withoutMiddle.TotalLength()) {
            const std::vector<uint8_t> got = WholeFile(joiner);
            for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != expected[i];
        } else {
            ADD_FAILURE() << "total length " << joiner.TotalLength() << ", want " << withoutMiddle.TotalLength();
            wrong = joiner.TotalLength();
        }
        EXPECT_EQ(0, wrong) << "the virtual file differs from the one the other two segments make";
        tally[c.kind].first += injected;
        tally[c.kind].second += wrong;
    }
    for (const auto& [kind, t] : tally) ReportFaults(kind, t.first, t.second);
}

}  // namespace
}  // namespace qm::test
