// The facts of a byte-joined program stream from its head and tail: the
// duration from the earliest time stamp to the end of the latest, across the
// 33-bit wrap, none where the clock starts anew, and never from bytes inside
// a payload that only look like a packet.
#include "core/ByteJoinedFacts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "joiners/MpegSegmentJoiner.h"
#include "core/PesTimestamps.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

constexpr uint64_t kWrap = uint64_t{1} << 33;
constexpr uint64_t kFrame = 3600;  // 25 frames a second at 90 kHz
constexpr size_t kPackBytes = 2048;

void PutTime(std::vector<uint8_t>* out, uint64_t t) {
    out->push_back(static_cast<uint8_t>(0x21 | (t >> 29 & 0x0E)));
    out->push_back(static_cast<uint8_t>(t >> 22));
    out->push_back(static_cast<uint8_t>((t >> 14 & 0xFE) | 1));
    out->push_back(static_cast<uint8_t>(t >> 7));
    out->push_back(static_cast<uint8_t>((t << 1 & 0xFE) | 1));
}

// A 2048-byte pack with one video PES packet stamped t; the first holds a
// sequence header of 176x144 at 25 frames a second. With decoy, every
// payload holds what looks like a packet stamped far off.
void AddPack(std::vector<uint8_t>* out, uint64_t t, bool first, bool decoy) {
    const uint8_t pack[] = {0, 0, 1, 0xBA, 0x44, 0, 0x04, 0, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    out->insert(out->end(), pack, pack + sizeof pack);
    const size_t payload = kPackBytes - sizeof pack - 14;
    const size_t length = 3 + 5 + payload;
    const uint8_t pes[] = {0,    0,    1, 0xE0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                           0x80, 0x80, 5};
    out->insert(out->end(), pes, pes + sizeof pes);
    PutTime(out, t % kWrap);
    std::vector<uint8_t> body(payload, 0x55);
    if (first) {
        const uint8_t sequence[] = {0, 0, 1, 0xB3, 0x0B, 0x00, 0x90, 0x13, 0xFF, 0xFF, 0xE0, 0x00};
        std::copy(sequence, sequence + sizeof sequence, body.begin());
    }
    if (decoy) {
        const uint8_t fake[] = {0, 0, 1, 0xE0, 0x00, 0x20, 0x80, 0x80, 5};
        std::copy(fake, fake + sizeof fake, body.begin() + 100);
        std::vector<uint8_t> stamp;
        PutTime(&stamp, kWrap / 3);
        std::copy(stamp.begin(), stamp.end(), body.begin() + 100 + sizeof fake);
    }
    out->insert(out->end(), body.begin(), body.end());
}

struct TimeCase {
    const char* name;
    uint64_t first;       // the first pack's stamp
    size_t restartAfter;  // packs after which the clock starts again at 0; 0 for never
    bool decoy;
    int64_t duration;  // 100 ns units; -1 unknown
};

class ByteJoinedFactsTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ByteJoinedFactsTest, DurationFromHeadAndTail) {
    const TimeCase& c = GetParam();
    // 200 packs: past the first tail window, which starts inside a pack.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 200; ++i) {
        const uint64_t t = c.restartAfter && i >= c.restartAfter ? (i - c.restartAfter) * kFrame : c.first + i * kFrame;
        AddPack(&bytes, t, i == 0, c.decoy);
    }
    ASSERT_GT(bytes.size(), size_t{kFactsFirstTailBytes});
    test::TempFolder folder;
    const std::string path = folder.File("joined.mpg");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    MpegSegmentJoiner joiner;
    ASSERT_HR(S_OK, joiner.Build(SegmentList{path}));
    const StreamFacts facts = ReadByteJoinedFacts(joiner, joiner.TotalLength(), FactsSource::Packs);
    EXPECT_EQ(c.duration, facts.duration) << c.name;
    EXPECT_EQ(176u, facts.width);
    EXPECT_EQ(144u, facts.height);
    EXPECT_EQ(25u, facts.rateNumerator / facts.rateDenominator);
}

// 200 frames of 40 ms, the last lasting its own frame: 8 s.
INSTANTIATE_TEST_SUITE_P(Clocks, ByteJoinedFactsTest,
                         ::testing::Values(TimeCase{"steady", 90000, 0, false, 80000000},
                                           TimeCase{"across the wrap", kWrap - 100 * kFrame, 0, false, 80000000},
                                           TimeCase{"decoys in payloads", 90000, 0, true, 80000000},
                                           TimeCase{"a new clock", 9000000, 20, false, -1}),
                         [](const auto& param) {
                             std::string name = param.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// Bytes that are no stream, and a stream cut anywhere, give no facts but never
// a read past them.
TEST(ByteJoinedFactsScan, CutAndHostileWindowsStayInside) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 4; ++i) AddPack(&bytes, 90000 + i * kFrame, i == 0, true);
    for (size_t cut = 0; cut < bytes.size(); cut += 7) {
        std::vector<uint8_t> window(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        for (PesLayout layout : {PesLayout::Packs, PesLayout::Transport188, PesLayout::Transport192}) {
            PesWindow scanned;
            ScanPesWindow(window.data(), window.size(), layout, true, &scanned);
            EXPECT_LE(scanned.video.size(), kMaxVideoBytes);
        }
    }
}

}  // namespace
}  // namespace qm
