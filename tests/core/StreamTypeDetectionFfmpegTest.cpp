// Real streams, made by ffmpeg at test time (a fraction of a second each).
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/MediaSubtypes.h"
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
// Sixty-four values joined by commas, "16,16,...,16", one for each cell of the 8x8 matrix. The
// first value has no comma before it.
const std::string kMatrix = [] {
    std::string m;
    for (int i = 0; i < 64; ++i) m += i ? ",16" : "16";
    return m;
}();

// A loaded matrix adds 64 bytes to the MPEG sequence header, so the rows with no, one or both
// matrices put the start code after that header at different distances.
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

// The folder is static, so the tests of the suite share it and it is released once after the last
// of them. A test that writes a file should use a name of its own, because -y overwrites.
class StreamTypeDetectionFfmpegTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder = std::make_unique<test::TempFolder>(); }
    static void TearDownTestSuite() { folder.reset(); }

    static bool Make(const std::string& input, const std::string& arguments, const std::string& name) {
        std::string args = arguments;
        // Replaces one MATRIX per pass, 6 being the length of that word. The loop ends because the
        // replacement holds only digits and commas; the rows with two matrices take two passes.
        for (size_t at; (at = args.find("MATRIX")) != std::string::npos;) args.replace(at, 6, kMatrix);
        // The input text has to end in a space, since the arguments follow it directly. The quotes
        // keep the output path one word for the shell.
        std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y " + input + args + " '" + folder->File(name) + "'";
        return std::system(command.c_str()) == 0;
    }

    static std::unique_ptr<test::TempFolder> folder;
};

std::unique_ptr<test::TempFolder> StreamTypeDetectionFfmpegTest::folder;

// The count includes the entries . and .. and the descriptor that opendir itself holds, so only
// the difference between two calls means anything. It is 0 when the folder cannot be opened.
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
        EXPECT_TRUE(ok && found == *s.expected) << s.file << ": expected " << SubtypeName(*s.expected) << ", got "
                                                << (ok && SubtypeName(found) ? SubtypeName(found) : "not found");
    }
}

TEST_F(StreamTypeDetectionFfmpegTest, DvAviIsAviAndWaveIsNotFound) {
    // At 25 frames a second, 0.04 seconds is a single frame.
    ASSERT_TRUE(Make("-f lavfi -i testsrc=size=720x576:rate=25:duration=0.04 ", "-c:v dvvideo -pix_fmt yuv420p -f avi",
                     "take1.avi"));
    ASSERT_TRUE(Make("-f lavfi -i sine=duration=0.1 ", "-c:a pcm_s16le -f wav", "tone.wav"));
    GUID found{};
    EXPECT_TRUE(DetectStreamSubtype(folder->File("take1.avi"), &found));
    EXPECT_TRUE(found == MEDIASUBTYPE_Avi);
    // A wave file also starts with RIFF, so that tag alone must not make a file an AVI.
    EXPECT_FALSE(DetectStreamSubtype(folder->File("tone.wav"), &found));
}

TEST_F(StreamTypeDetectionFfmpegTest, EveryProbeClosesItsFile) {
    ASSERT_TRUE(Make(kVideo, "-c:v mpeg2video -f mpegts", "closing.ts"));
    ASSERT_TRUE(Make("-f lavfi -i sine=duration=0.1 ", "-c:a pcm_s16le -f wav", "closing.wav"));
    // Counted after the files are made, so that only the probes can change the number. One
    // descriptor lost per call would add 100 over the 50 rounds.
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
