// Crafted files for every probe, including the ones no encoder makes.
#include "core/StreamTypeDetection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "core/MediaSubtypes.h"
#include "core/StreamKinds.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in order. A braced byte list at a call site becomes a Bytes of its own, and an
// empty part adds nothing.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The parentheses matter: Bytes(n, value) is n copies, whereas braces would ask for a list holding
// n and value themselves.
Bytes Fill(size_t n, uint8_t value) { return Bytes(n, value); }
Bytes Head(Bytes bytes, size_t n) {
    bytes.resize(n);
    return bytes;
}
Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Packets of the given size, each a sync byte after the prefix, then filler.
Bytes Packets(int count, size_t size, const Bytes& prefix) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        Bytes packet = Cat({prefix, {0x47, 0x40, 0x11, 0x10}});
        // The size counts the prefix: 188 without one puts sync bytes at 0, 188 and 376, while 192
        // with a four-byte prefix puts them at 4, 196 and 388.
        packet.resize(size, 0xFF);
        out = Cat({out, packet});
    }
    return out;
}

// A sequence header whose flags group ends in the given matrix flag bits;
// the intra matrix carries the non-intra flag in its last bit.
Bytes SequenceHeader(bool intra, bool nonIntra, const Bytes& next) {
    // The last byte, 0x18, has its two lowest bits clear. Bit 1 announces an intra matrix, and the
    // 64 matrix bytes then start at bit 0 of that same byte, so each value straddles two bytes and
    // the block's last bit is left for the non-intra flag. The next start code begins at byte 12
    // with no matrix, 76 with one and 140 with both.
    Bytes out = {0x00, 0x00, 0x01, 0xB3, 0x04, 0x00, 0x30, 0x23, 0xFF, 0xFF, 0xE0, 0x18};
    if (intra) {
        out[11] |= 0x2;
        Bytes matrix = Fill(64, 0x10);
        // 0x11 differs from 0x10 only in its lowest bit, the non-intra flag, so the intra values
        // are the same in both cases.
        matrix[63] = nonIntra ? 0x11 : 0x10;
        out = Cat({out, matrix});
        if (nonIntra) out = Cat({out, Fill(64, 0x10)});
    } else if (nonIntra) {
        out[11] |= 0x1;
        out = Cat({out, Fill(64, 0x10)});
    }
    return Cat({out, next});
}

// What follows the sequence header tells the two video formats apart: this code means MPEG-2,
// kGroupOfPictures MPEG-1. A probe that misjudged the matrix lengths would look in the wrong
// place.
const Bytes kExtension = {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01};
const Bytes kGroupOfPictures = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40};
const Bytes kPack2(std::begin(test::kMpeg2PackHeader), std::end(test::kMpeg2PackHeader));
const Bytes kPack1 = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0xC3};
// Unit header 0x67 (type 7), profile, constraint byte and level, then nothing. The
// wave_holding_sps row ends with these bytes, so no byte after the level may be needed.
const Bytes kSps = {0x00, 0x00, 0x00, 0x01, 0x67, 0xF4, 0x00, 0x0A};

struct Case {
    const char* name;
    Bytes contents;
    const GUID* expected;  // null: not found
};

// Several rows form pairs that differ in one respect: a pack header is found after 4096 zeros but
// not after one, and a WAVE file only when a parameter set lies within. Four zeros before
// transport packets move the sync bytes to 4, 192 and 380, which fits neither the 188-byte layout
// nor the 192-byte one with 4, 196 and 388. The 300-byte file ends before a third sync byte could
// come at 376.
std::vector<Case> Cases() {
    return {
        {"avi", Cat({Text("RIFF"), {0x12, 0x49, 0x02, 0x00}, Text("AVI LIST")}), &MEDIASUBTYPE_Avi},
        {"wave", Cat({Text("RIFF"), {0xBA, 0x22, 0, 0}, Text("WAVEfmt "), Fill(200, 0x01)}), nullptr},
        {"wave_holding_sps", Cat({Text("RIFF"), {0xBA, 0x22, 0, 0}, Text("WAVEfmt "), kSps}),
         &qm::MEDIASUBTYPE_H264_ES},
        {"videocd", Cat({Text("RIFF"), {0x24, 0x10, 0, 0}, Text("CDXAfmt "), Fill(64, 0)}), &MEDIASUBTYPE_MPEG1VideoCD},
        {"riff_after_padding_is_videocd", Cat({Fill(8, 0), Text("RIFF"), {1, 0, 0, 0}, Text("CDXA")}),
         &MEDIASUBTYPE_MPEG1VideoCD},
        {"program_stream", kPack2, &MEDIASUBTYPE_MPEG2_PROGRAM},
        {"system_stream", kPack1, &MEDIASUBTYPE_MPEG1System},
        {"pack_after_4096_zero_bytes", Cat({Fill(4096, 0), kPack2}), &MEDIASUBTYPE_MPEG2_PROGRAM},
        {"pack_after_one_zero_byte", Cat({Fill(1, 0), kPack2}), nullptr},
        {"m2v_plain", SequenceHeader(false, false, kExtension), &MEDIASUBTYPE_MPEG2_VIDEO},
        {"m1v_plain", SequenceHeader(false, false, kGroupOfPictures), &MEDIASUBTYPE_MPEG1Video},
        {"m2v_both_matrices", SequenceHeader(true, true, kExtension), &MEDIASUBTYPE_MPEG2_VIDEO},
        {"m1v_both_matrices", SequenceHeader(true, true, kGroupOfPictures), &MEDIASUBTYPE_MPEG1Video},
        {"m2v_intra_matrix", SequenceHeader(true, false, kExtension), &MEDIASUBTYPE_MPEG2_VIDEO},
        {"m2v_non_intra_matrix", SequenceHeader(false, true, kExtension), &MEDIASUBTYPE_MPEG2_VIDEO},
        {"video_packet_mpeg2", {0x00, 0x00, 0x01, 0xE0, 0x07, 0xEC, 0x81, 0x80, 0x05}, &MEDIASUBTYPE_MPEG2_VIDEO},
        {"video_packet_mpeg1", {0x00, 0x00, 0x01, 0xE0, 0x07, 0xEC, 0x0F, 0xFF, 0x05}, &MEDIASUBTYPE_MPEG1Video},
        {"transport", Packets(3, 188, {}), &MEDIASUBTYPE_MPEG2_TRANSPORT},
        {"transport_300_bytes", Head(Packets(2, 188, {}), 300), nullptr},
        // The offsets are absolute: padding in front moves the packets off them.
        {"transport_after_padding", Cat({Fill(4, 0), Packets(3, 188, {})}), nullptr},
        {"stride", Packets(3, 192, {0x0E, 0xBF, 0x46, 0x22}), &MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE},
        {"stride_zero_prefix", Packets(3, 192, {0, 0, 0, 0}), nullptr},
        {"h264", Cat({kSps, Fill(32, 0x55)}), &qm::MEDIASUBTYPE_H264_ES},
        {"h264_sps_beyond_4096", Cat({Fill(4100, 0xFF), kSps}), nullptr},
        {"only_zeros", Fill(1000, 0), nullptr},
        {"empty", {}, nullptr},
    };
}

// Stands in the out parameter before each detection. SubtypeName knows no such value, as the last
// test checks, so it cannot be mistaken for a result.
const GUID kUntouched = {0x01234567, 0x89ab, 0xcdef, {1, 2, 3, 4, 5, 6, 7, 8}};

std::string Describe(const GUID* g) {
    if (!g) return "not found";
    const char* name = SubtypeName(*g);
    return name ? name : "an unnamed GUID";
}

// Checks both halves of the contract: a hit returns true and writes the subtype, a miss returns
// false and leaves the caller's GUID alone. Failures do not end the test, so the remaining rows
// still run.
void ExpectDetected(const std::string& path, const GUID* expected, const char* name) {
    GUID found = kUntouched;
    bool ok = DetectStreamSubtype(path, &found);
    if (expected) {
        EXPECT_TRUE(ok && found == *expected)
            << name << ": expected " << Describe(expected) << ", got " << (ok ? Describe(&found) : "not found");
    } else {
        EXPECT_FALSE(ok) << name << ": expected not found, got " << Describe(&found);
        EXPECT_TRUE(found == kUntouched) << name << ": written although not found";
    }
}

class StreamTypeDetectionTest : public ::testing::Test {
protected:
    // The fault plan outlives a test, and the last test of this fixture ends with one still set;
    // without the reset it would reach into whichever test runs next.
    void TearDown() override { fault::Reset(); }
    test::TempFolder folder;
};

TEST_F(StreamTypeDetectionTest, CraftedFilesGetTheirSubtype) {
    for (const Case& c : Cases()) {
        std::string path = folder.File(std::string(c.name) + ".bin");
        ASSERT_TRUE(test::WriteFile(path, c.contents));
        ExpectDetected(path, c.expected, c.name);
    }
}

TEST_F(StreamTypeDetectionTest, ReadsThatDeliverOneByteAtATimeDecideAlike) {
    for (const Case& c : Cases()) {
        std::string path = folder.File(std::string(c.name) + ".bin");
        ASSERT_TRUE(test::WriteFile(path, c.contents));
        // Set once the file is written and reset before the next row, so the limit applies to the
        // detection alone. A probe that took a short read for the end of the data would fail here.
        fault::Plan().readLimit = 1;
        ExpectDetected(path, c.expected, c.name);
        fault::Reset();
    }
}

TEST_F(StreamTypeDetectionTest, UnopenableOrUnreadableFileIsNotFound) {
    std::string path = folder.File("ps.mpg");
    ASSERT_TRUE(test::WriteFile(path, kPack2));
    ExpectDetected(folder.File("missing.mpg"), nullptr, "missing");
    ExpectDetected(folder.Path(), nullptr, "a folder");

    fault::Plan().failOpen = [](const std::string&) { return true; };
    ExpectDetected(path, nullptr, "open fails");
    // Otherwise the next check would stop at the failing open and never get to the reads.
    fault::Reset();

    // A file whose reads fail reads as zeros throughout.
    fault::Plan().failReads = 1000;
    // The table expects a program stream for these same bytes, so not found comes from the failing
    // reads. The plan is left set for TearDown to clear.
    ExpectDetected(path, nullptr, "reads fail");
}

// The return value counts the bytes up to and including the one after 00 00 01, and next receives
// that byte. In FF 00 00 01 67 00 the prefix starts at 1 and the code is byte 4, so 5 are consumed
// and next is 0x67. Without a complete code the whole length is consumed and next is -1.
TEST(FindNextStartCodeTest, Cases) {
    struct StartCodeCase {
        const char* name;
        Bytes buffer;
        size_t consumed;
        int next;
    };
    const StartCodeCase cases[] = {
        {"at even offset", {0x00, 0x00, 0x01, 0xBA, 0x44}, 4, 0xBA},
        {"at odd offset", {0xFF, 0x00, 0x00, 0x01, 0x67, 0x00}, 5, 0x67},
        {"four-byte code", {0x00, 0x00, 0x00, 0x01, 0x67}, 5, 0x67},
        {"later even offset", {0x12, 0x34, 0x00, 0x00, 0x01, 0x09, 0x10}, 6, 0x09},
        {"later odd offset", {0x12, 0x34, 0x56, 0x00, 0x00, 0x01, 0x09}, 7, 0x09},
        {"ends at the last byte", {0xFF, 0x00, 0x00, 0x01}, 4, -1},
        {"01 in a trailing odd byte", {0x00, 0x00, 0x01}, 3, -1},
        {"01 00 00 is no code", {0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, 6, -1},
        {"none", {0x00, 0x01, 0x00, 0x02, 0x00, 0x00}, 6, -1},
        {"length 1", {0x00}, 1, -1},
        {"length 0", {}, 0, -1},
    };
    for (const StartCodeCase& c : cases) {
        // Neither -1 nor a byte value, so a call that leaves next unwritten fails the comparison.
        int next = 1234;
        size_t consumed = FindNextStartCode(c.buffer.data(), c.buffer.size(), &next);
        EXPECT_EQ(consumed, c.consumed) << c.name;
        EXPECT_EQ(next, c.next) << c.name;
    }
}

// The byte after the start code needs a clear top bit, a non-zero value in the next two bits and 7
// in the low five: 0x67 and 0x27 pass, 0x07 fails on the middle bits and 0xE7 on the top one.
// Profile, constraint byte and level must then be present and plausible: 0xC1 has one of its two
// lowest bits set, and level 0x1D is refused where 0x1E is accepted.
TEST(HasSequenceParameterSetTest, FindsOnlyAStartCodeFollowedByAWellFormedParameterSet) {
    struct SpsCase {
        const char* name;
        Bytes buffer;
        bool expected;
    };
    const SpsCase cases[] = {
        {"sps first", {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x1E}, true},
        {"sps after other units", {0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x01, 0x27, 0x64, 0x00, 0x28}, true},
        {"sps at odd offset after a unit", {0x00, 0x00, 0x01, 0x09, 0x00, 0x00, 0x01, 0x67, 0x4D, 0x40, 0x1F}, true},
        {"type 7 without start code", {0x67, 0x67, 0x07, 0x27}, false},
        {"code ends the buffer", {0x00, 0x00, 0x01, 0x09, 0x00, 0x00, 0x01}, false},
        {"sps cut before its level", {0x00, 0x00, 0x01, 0x67, 0x42, 0xC0}, false},
        {"other unit types only", {0x00, 0x00, 0x01, 0x68, 0x00, 0x00, 0x01, 0x65, 0x88}, false},
        // MPEG-2 slice start codes of the rows 7 and 39: type 7 in the low bits.
        {"slice 7: nal_ref_idc 0", {0x00, 0x00, 0x01, 0x07, 0x42, 0xC0, 0x1E}, false},
        {"slice 39: unknown profile", {0x00, 0x00, 0x01, 0x27, 0x0A, 0x00, 0x1E}, false},
        {"forbidden bit set", {0x00, 0x00, 0x01, 0xE7, 0x42, 0xC0, 0x1E}, false},
        {"reserved bits set", {0x00, 0x00, 0x01, 0x67, 0x42, 0xC1, 0x1E}, false},
        {"unknown level", {0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x1D}, false},
        {"empty", {}, false},
    };
    for (const SpsCase& c : cases)
        EXPECT_EQ(HasSequenceParameterSet(c.buffer.data(), c.buffer.size()), c.expected) << c.name;
}

// The published values, written out: natively they check our definitions,
// on Windows that the SDK's agree with what the native build serves. Every
// kind of the table of stream kinds is checked, so a new kind fails here
// until its published value is written beside the others.
TEST(MediaSubtypesTest, PublishedValuesAndNames) {
    struct Published {
        GUID value;
        const char* name;
    };
    const Published table[] = {
        {{0xe436eb88, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}}, "MEDIASUBTYPE_Avi"},
        {{0xe06d8022, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}}, "MEDIASUBTYPE_MPEG2_PROGRAM"},
        {{0xe436eb84, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}}, "MEDIASUBTYPE_MPEG1System"},
        {{0xe06d8026, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}}, "MEDIASUBTYPE_MPEG2_VIDEO"},
        {{0xe436eb86, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}}, "MEDIASUBTYPE_MPEG1Video"},
        {{0xe436eb85, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}}, "MEDIASUBTYPE_MPEG1VideoCD"},
        {{0xe06d8023, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}},
         "MEDIASUBTYPE_MPEG2_TRANSPORT"},
        {{0x138aa9a4, 0x1ee2, 0x4c5b, {0x98, 0x8e, 0x19, 0xab, 0xfd, 0xbc, 0x8a, 0x11}},
         "MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE"},
    };
    for (const StreamKindFacts& row : kStreamKinds) {
        ASSERT_NE(SubtypeName(*row.subtype), nullptr) << row.subtypeName;
        EXPECT_STREQ(SubtypeName(*row.subtype), row.subtypeName);
        if (row.subtype == &qm::MEDIASUBTYPE_H264_ES) continue;  // our own, published nowhere
        const Published* published = nullptr;
        for (const Published& p : table)
            if (std::strcmp(p.name, row.subtypeName) == 0) published = &p;
        ASSERT_NE(published, nullptr) << row.subtypeName << ": no published value written here";
        EXPECT_TRUE(*row.subtype == published->value) << row.subtypeName;
        // Our own GUID must not coincide with a published one, or a caller could not tell the two
        // kinds apart.
        EXPECT_FALSE(qm::MEDIASUBTYPE_H264_ES == published->value) << row.subtypeName;
    }
    EXPECT_STREQ(SubtypeName(qm::MEDIASUBTYPE_H264_ES), "MEDIASUBTYPE_H264_ES");
    // Null for a value outside the table is what Describe relies on, and it confirms that
    // kUntouched is no subtype.
    EXPECT_EQ(SubtypeName(kUntouched), nullptr);
    EXPECT_EQ(SubtypeName(GUID{}), nullptr);
}

}  // namespace
}  // namespace qm
