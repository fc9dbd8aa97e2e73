// Real streams, made by ffmpeg at test time (a fraction of a second each).
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/MediaSubtypes.h"
#include "core/StreamKinds.h"
#include "core/StreamTypeDetection.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

struct Stream {
    const char* file;
    const char* ffmpegArguments;  // after the input; MATRIX stands for a flat quantiser matrix
    const GUID* expected;         // null: not found
};

const std::string kVideo = "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 ";
// 64 values of 16 parted by commas, one for each entry of an 8 by 8 matrix, with no comma before
// the first.
const std::string kMatrix = [] {
    std::string m;
    for (int i = 0; i < 64; ++i) m += i ? ",16" : "16";
    return m;
}();

// A matrix written into an MPEG sequence header takes 64 more bytes, so what follows the header
// moves by 64 bytes for one and 128 for two. The rows without a matrix, with one and with both ask
// for these different layouts.
const Stream kStreams[] = {
    {"program.mpg", "-c:v mpeg2video -f vob", &MEDIASUBTYPE_MPEG2_PROGRAM},
    {"system.mpg", "-c:v mpeg1video -f mpeg", &MEDIASUBTYPE_MPEG1System},
    {"plain.m1v", "-c:v mpeg1video -f mpeg1video", &MEDIASUBTYPE_MPEG1Video},
    {"matrices.m1v", "-c:v mpeg1video -intra_matrix MATRIX -inter_matrix MATRIX -f mpeg1video",
     &MEDIASUBTYPE_MPEG1Video},
    {"intra.m1v", "-c:v mpeg1video -intra_matrix MATRIX -f mpeg1video", &MEDIASUBTYPE_MPEG1Video},
    {"plain.m2v", "-c:v mpeg2video -f mpeg2video", &MEDIASUBTYPE_MPEG2_VIDEO},
    {"matrices.m2v", "-c:v mpeg2video -intra_matrix MATRIX -inter_matrix MATRIX -f mpeg2video",
     &MEDIASUBTYPE_MPEG2_VIDEO},
    {"inter.m2v", "-c:v mpeg2video -inter_matrix MATRIX -f mpeg2video", &MEDIASUBTYPE_MPEG2_VIDEO},
    {"transport.ts", "-c:v mpeg2video -f mpegts", &MEDIASUBTYPE_MPEG2_TRANSPORT},
    // 192-byte packets whose 4-byte prefix carries an arrival time.
    {"stride.m2ts", "-c:v mpeg2video -f mpegts -mpegts_m2ts_mode 1", &MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE},
    {"elementary.264", "-c:v libx264 -f h264", &qm::MEDIASUBTYPE_H264_ES},
};

class StreamTypeDetectionFfmpegTest : public ::testing::Test {
protected:
    // One folder serves the whole suite and its files stay until the end, so the tests give their
    // streams names of their own.
    static void SetUpTestSuite() { folder = std::make_unique<test::TempFolder>(); }
    static void TearDownTestSuite() { folder.reset(); }

    static bool Make(const std::string& input, const std::string& arguments, const std::string& name) {
        std::string args = arguments;
        // Each pass replaces the first MATRIX left, 6 being the length of the word; the loop ends
        // because the list of numbers does not contain it.
        for (size_t at; (at = args.find("MATRIX")) != std::string::npos;) args.replace(at, 6, kMatrix);
        std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y " + input + args + " '" + folder->File(name) + "'";
        return std::system(command.c_str()) == 0;
    }

    static std::unique_ptr<test::TempFolder> folder;
};

std::unique_ptr<test::TempFolder> StreamTypeDetectionFfmpegTest::folder;

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

TEST_F(StreamTypeDetectionFfmpegTest, EncodedStreamsGetTheirSubtype) {
    for (const Stream& s : kStreams) {
        ASSERT_TRUE(Make(kVideo, s.ffmpegArguments, s.file)) << "ffmpeg could not make " << s.file;
        GUID found{};
        bool ok = DetectStreamSubtype(folder->File(s.file), &found);
        // SubtypeName gives null for a subtype of no kind, and a null string must not be streamed,
        // so the name is tested before it is used.
        EXPECT_TRUE(ok && found == *s.expected) << s.file << ": expected " << SubtypeName(*s.expected) << ", got "
                                                << (ok && SubtypeName(found) ? SubtypeName(found) : "not found");
    }
}

std::vector<char> Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A piece of a stream as a recorder that cuts at a size writes it: what the
// probes read of a file that starts at offset (its head is all they read).
struct Pieces {
    std::vector<char> stream;
    std::string path;
    bool Probe(size_t offset, StreamKind* kind, bool* opens) const {
        // offset must not exceed the stream's size, as the unsigned subtraction would wrap to a
        // huge length.
        const size_t length = std::min<size_t>(8192, stream.size() - offset);
        // The temporary stream closes at the end of this statement, so the whole piece is written
        // out before the probe opens it. Each piece overwrites the last.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(stream.data() + offset, length);
        return DetectStreamKind(path, kind, opens);
    }
};

// 1000 offsets over the stream: half on the boundaries of its packets or
// packs (unit bytes apart), half off them.
std::vector<size_t> CutOffsets(size_t size, size_t unit) {
    std::vector<size_t> offsets;
    // Stopping 8192 bytes before the end gives each piece its full length. size must be at least
    // 9192, or step is 0 and the remainder below divides by zero; the callers assert larger
    // streams first.
    const size_t span = size - 8192, step = span / 1000;
    for (size_t i = 0; i < 1000; ++i) {
        // The second term scatters the cuts within their step. For size 208192 and unit 188, step
        // is 200: i = 1 gives 200 + 119 = 319, kept as it is, and i = 2 gives 400 + 38 = 438,
        // rounded down to 376, the start of the third packet.
        const size_t at = i * step + (i * 7919) % step;
        offsets.push_back(i % 2 ? at : at / unit * unit);
    }
    return offsets;
}

TEST_F(StreamTypeDetectionFfmpegTest, PiecesOfMpeg2StreamsAreNeverH264) {
    // Heights of 36 and 45 slice rows hold the slices 7 and 39, whose start
    // codes end in a byte of type 7.
    struct Source {
        const char* file;
        const char* arguments;
        size_t unit;
    };
    // Each row goes with the picture size at the same index below: 576 / 16 is 36 slice rows and
    // 720 / 16 is 45. Slice 39 ends its start code in 0x27, whose low five bits are 7, the H.264
    // type of a sequence parameter set.
    const Source sources[] = {
        {"rows36.mpg", "-c:v mpeg2video -b:v 4M -c:a mp2 -f vob", 2048},
        {"rows45.ts", "-c:v mpeg2video -b:v 6M -c:a mp2 -f mpegts", 188},
        {"rows45.m2ts", "-c:v mpeg2video -b:v 6M -c:a mp2 -f mpegts -mpegts_m2ts_mode 1", 192},
    };
    const std::string sizes[] = {"720x576", "1280x720", "1280x720"};
    for (size_t s = 0; s < std::size(sources); ++s) {
        const std::string input =
            "-f lavfi -i testsrc=size=" + sizes[s] + ":rate=25:duration=2 -f lavfi -i sine=duration=2 ";
        ASSERT_TRUE(Make(input, sources[s].arguments, sources[s].file)) << "ffmpeg could not make " << sources[s].file;
        const Pieces pieces{Contents(folder->File(sources[s].file)), folder->File("piece")};
        ASSERT_GT(pieces.stream.size(), size_t{200000}) << sources[s].file;
        int h264 = 0;
        for (const size_t offset : CutOffsets(pieces.stream.size(), sources[s].unit)) {
            StreamKind kind{};
            bool opens = false;
            // A piece that no probe recognises is fine here; only a find of H.264 counts. The loop
            // goes on after one, so a single run lists every such offset.
            if (pieces.Probe(offset, &kind, &opens) && kind == StreamKind::H264Elementary) {
                ++h264;
                ADD_FAILURE() << sources[s].file << " cut at " << offset << " probes as H.264";
            }
        }
        EXPECT_EQ(0, h264) << sources[s].file;
    }
}

TEST_F(StreamTypeDetectionFfmpegTest, PiecesOfH264StreamsAreStillFound) {
    // Parameter sets before every frame, as broadcast encoders write them:
    // each piece holds one within the bytes the probe reads.
    for (const char* profile : {"baseline", "main", "high"}) {
        const std::string file = std::string(profile) + ".264";
        ASSERT_TRUE(Make("-f lavfi -i testsrc=size=160x120:rate=25:duration=2 ",
                         std::string("-c:v libx264 -profile:v ") + profile +
                             " -pix_fmt yuv420p -g 1 -x264-params repeat-headers=1 -f h264",
                         file));
        const Pieces pieces{Contents(folder->File(file)), folder->File("piece")};
        ASSERT_GT(pieces.stream.size(), size_t{20000}) << file;
        int found = 0, opened = 0;
        // With a unit of 1 the rounding changes nothing, so the cuts are not tied to any boundary.
        const std::vector<size_t> offsets = CutOffsets(pieces.stream.size(), 1);
        for (const size_t offset : offsets) {
            StreamKind kind{};
            bool opens = false;
            found += pieces.Probe(offset, &kind, &opens) && kind == StreamKind::H264Elementary;
            // A start code opens a piece only where the cut meets one.
            const char* at = pieces.stream.data() + offset;
            // A piece meets a start code when it begins 00 00 01 or 00 00 00 01. opens must agree
            // with that both ways, and the count reaches 1000 only if it does at every offset.
            opened += opens == (at[0] == 0 && at[1] == 0 && (at[2] == 1 || (at[2] == 0 && at[3] == 1)));
        }
        EXPECT_EQ(offsets.size(), static_cast<size_t>(found)) << file;
        EXPECT_EQ(offsets.size(), static_cast<size_t>(opened)) << file;
    }
}

TEST_F(StreamTypeDetectionFfmpegTest, DvAviIsAviAndWaveIsNotFound) {
    // 0.04 seconds at 25 frames a second is a single frame. AVI and WAVE files both start with
    // RIFF, so that word alone must not be enough for a find.
    ASSERT_TRUE(Make("-f lavfi -i testsrc=size=720x576:rate=25:duration=0.04 ", "-c:v dvvideo -pix_fmt yuv420p -f avi",
                     "take1.avi"));
    ASSERT_TRUE(Make("-f lavfi -i sine=duration=0.1 ", "-c:a pcm_s16le -f wav", "tone.wav"));
    GUID found{};
    EXPECT_TRUE(DetectStreamSubtype(folder->File("take1.avi"), &found));
    EXPECT_TRUE(found == MEDIASUBTYPE_Avi);
    EXPECT_FALSE(DetectStreamSubtype(folder->File("tone.wav"), &found));
}

TEST_F(StreamTypeDetectionFfmpegTest, EveryProbeClosesItsFile) {
    ASSERT_TRUE(Make(kVideo, "-c:v mpeg2video -f mpegts", "closing.ts"));
    ASSERT_TRUE(Make("-f lavfi -i sine=duration=0.1 ", "-c:a pcm_s16le -f wav", "closing.wav"));
    // Taken after ffmpeg has made the files. 100 probes follow, half of them with a find and half
    // without, so a descriptor left open on either way out would raise the count.
    int before = OpenDescriptors();
    GUID found{};
    for (int i = 0; i < 50; ++i) {
        DetectStreamSubtype(folder->File("closing.ts"), &found);   // found
        DetectStreamSubtype(folder->File("closing.wav"), &found);  // falls through every probe
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace qm
