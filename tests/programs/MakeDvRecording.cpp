// qm_make_dv_recording OUTDIR SEGMENTS FRAMES_PER_SEGMENT [FRAMES_PER_CHUNK] [--ntsc]
//
// Writes a DV AVI recording of SEGMENTS segments for demos and end-to-end
// tests: OUTDIR/recording01.avi ..., the list OUTDIR/recording.dzl, and
// OUTDIR/frames.dv, the raw DV frames of all segments in order (what the
// joined file must decode to). The frames are real DV encoded by ffmpeg, a
// test pattern whose hue changes with each segment.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/DvAviWriter.h"
#include "tests/fixtures/DvFrameSource.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: qm_make_dv_recording OUTDIR SEGMENTS FRAMES_PER_SEGMENT [FRAMES_PER_CHUNK] [--ntsc]\n"
                 "  writes OUTDIR/recording01.avi.., OUTDIR/recording.dzl and OUTDIR/frames.dv\n"
                 "  SEGMENTS 1..1000, FRAMES_PER_SEGMENT >= 1, FRAMES_PER_CHUNK 1..4028 (default 4028)\n");
    return 2;
}

bool Number(const char* text, unsigned long low, unsigned long high, uint32_t* value) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qm::test;
    std::vector<const char*> positional;
    DvSystem system = DvSystem::Pal;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ntsc") == 0)
            system = DvSystem::Ntsc;
        else if (argv[i][0] == '-')
            return Usage();
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() < 3 || positional.size() > 4) return Usage();
    uint32_t segments = 0, framesPerSegment = 0, framesPerChunk = dvavi::kMaxFramesPerChunk;
    if (!Number(positional[1], 1, 1000, &segments) || !Number(positional[2], 1, 1000000, &framesPerSegment) ||
        (positional.size() == 4 && !Number(positional[3], 1, dvavi::kMaxFramesPerChunk, &framesPerChunk)))
        return Usage();

    std::string folder = positional[0];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!folder.empty() && folder.back() != '/') folder += '/';

    const uint32_t total = segments * framesPerSegment;
    FfmpegDvFrames frames(system, total, framesPerSegment);
    if (!frames.Ok()) {
        std::fprintf(stderr, "qm_make_dv_recording: ffmpeg did not deliver %u DV frames\n", total);
        return 1;
    }
    DvSegmentRecipe recipe;
    recipe.frames = framesPerSegment;
    recipe.framesPerChunk = framesPerChunk;
    recipe.system = system;
    DvRecording recording;
    if (!WriteDvRecording(folder, "recording", std::vector<DvSegmentRecipe>(segments, recipe), frames, &recording) ||
        !WriteRawDv(folder + "frames.dv", frames, 0, total)) {
        std::fprintf(stderr, "qm_make_dv_recording: cannot write into %s\n", folder.c_str());
        return 1;
    }
    std::printf("%s\n", recording.listPath.c_str());
    return 0;
}
