// Shared pieces of the AVI joiner tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "joiners/AviSegmentJoiner.h"
#include "joiners/JoinerFaults.h"
#include "tests/fixtures/CraftedAviSegment.h"
#include "tests/fixtures/ExpectedAviFile.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm::test {

// Gives each joiner test a folder for crafted segments and fault hooks in their reset state, and
// checks a built joiner against expectations worked out from file paths. A test writes its files
// with Craft, runs Build itself, then hands ExpectLayout the paths that should have been used, and
// ExpectLayout reads the joined stream back through ReadAt. The hooks live outside the fixture, so
// they are reset on both sides of a test.
class AviJoinerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fault::Reset();
        fault::ResetJoiners();
    }
    // Runs even when an ASSERT ends the body early, so a hook that captured the body's locals by
    // reference does not outlive them into the next test.
    void TearDown() override {
        fault::Reset();
        fault::ResetJoiners();
    }

    std::string Craft(const std::string& name, const CraftedAviSegment& segment) {
        std::string path = folder.File(name);
        // EXPECT because the fatal ASSERT form needs a void function, and this one returns the
        // path.
        EXPECT_TRUE(WriteCraftedAviSegment(path, segment)) << name;
        return path;
    }

    // Seek, then one Read, as the joined stream does.
    static std::vector<uint8_t> ReadAt(AviSegmentJoiner& joiner, int64_t offset, int64_t count,
                                       HRESULT* result = nullptr) {
        std::vector<uint8_t> bytes(static_cast<size_t>(count));
        EXPECT_HR(S_OK, joiner.Seek(offset));
        // If Read leaves this value alone, the resize below empties the result and a comparison
        // with expected bytes fails. A short read likewise shows up as a shorter vector.
        uint32_t delivered = 0xdeadbeef;
        HRESULT hr = joiner.Read(bytes.data(), static_cast<uint32_t>(count), &delivered);
        if (result)
            *result = hr;
        else
            EXPECT_HR(S_OK, hr);
        bytes.resize(delivered <= count ? delivered : 0);
        return bytes;
    }

    // The joiner's whole layout against what the used segments must give:
    // header, every chunk, the windows' places and samples of their bytes.
    static void ExpectLayout(AviSegmentJoiner& joiner, const std::vector<std::string>& used) {
        const ExpectedAviFile e = ExpectAviFile(used);
        // Fatal, because the loop below indexes the expected windows by the joiner's own count.
        ASSERT_EQ(static_cast<int>(used.size()), joiner.SegmentCount());
        EXPECT_EQ(e.chunks.size(), joiner.ChunkCount());
        EXPECT_EQ(e.DataStart(), joiner.DataStart());
        EXPECT_EQ(e.frames, joiner.FrameTotal());
        EXPECT_EQ(e.paddedFrameSize, joiner.PaddedFrameSize());
        EXPECT_EQ(e.totalLength, joiner.TotalLength());
        EXPECT_EQ(e.totalLength, joiner.Available());
        for (int i = 0; i < joiner.SegmentCount(); ++i) {
            int64_t size = -1, start = -1;
            uint32_t chunks = 0;
            ASSERT_TRUE(joiner.SegmentInfo(i, nullptr, &size, &start));
            ASSERT_TRUE(joiner.SegmentDetails(i, nullptr, &chunks));
            EXPECT_EQ(e.windows[i].start, start) << "segment " << i;
            EXPECT_EQ(e.windows[i].size, size) << "segment " << i;
            EXPECT_EQ(e.segmentChunks[i], chunks) << "segment " << i;
        }
        EXPECT_EQ(e.header, ReadAt(joiner, 0, 0x8000)) << "header image";
        for (size_t j = 0; j < e.chunks.size(); ++j)
            EXPECT_EQ(e.chunks[j], ReadAt(joiner, 0x8000 + 0x7e00 * static_cast<int64_t>(j), 0x7e00)) << "chunk " << j;
        for (const auto& w : e.windows) {
            // Windows under 0x1000 bytes are compared whole, twice; an empty one turns into reads
            // of zero bytes that must still give S_OK.
            const int64_t n = std::min<int64_t>(w.size, 0x1000);
            EXPECT_EQ(e.Bytes(w.start, n), ReadAt(joiner, w.start, n)) << w.path;
            EXPECT_EQ(e.Bytes(w.start + w.size - n, n), ReadAt(joiner, w.start + w.size - n, n)) << w.path;
        }
        EXPECT_HR(S_OK, joiner.Seek(0));
    }

    TempFolder folder;
};

}  // namespace qm::test
