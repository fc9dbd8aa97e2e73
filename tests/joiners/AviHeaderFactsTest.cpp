// The facts an AVI's headers give the recording: the frames are counted in
// the stream the rate and picture come from, whatever its place.
#include "joiners/AviHeaderFacts.h"

#include <gtest/gtest.h>

#include <vector>

#include "joiners/RiffReader.h"

namespace qm {
namespace {

avi::StreamHeader Stream(uint32_t type, uint32_t rate, uint32_t scale) {
    avi::StreamHeader s;
    s.type = type;
    s.rate = rate;
    s.scale = scale;
    return s;
}

TEST(AviHeaderFacts, FramesAreThoseOfTheVideoStreamWhereverItStands) {
    struct Case {
        const char* name;
        std::vector<avi::StreamHeader> streams;
        std::vector<uint64_t> chunks;
        int64_t frames;
    };
    const Case cases[] = {
        {"video first", {Stream(riff::Fourcc("vids"), 25, 1), Stream(riff::Fourcc("auds"), 48000, 1)}, {50, 120}, 50},
        {"interleaved DV after audio",
         {Stream(riff::Fourcc("auds"), 48000, 1), Stream(riff::Fourcc("iavs"), 25, 1)},
         {120, 50},
         50},
        {"no video", {Stream(riff::Fourcc("auds"), 48000, 1)}, {120}, -1},
    };
    for (const Case& c : cases) {
        StreamFacts facts;
        const std::vector<uint64_t> lengths(c.streams.size(), 0);
        avi::AddHeaderFacts({}, c.streams, lengths, c.chunks, &facts);
        EXPECT_EQ(c.frames, facts.frameCount) << c.name;
    }
}

}  // namespace
}  // namespace qm
