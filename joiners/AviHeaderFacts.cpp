#include "joiners/AviHeaderFacts.h"

#include <cctype>
#include <cstdlib>

#include "joiners/RiffReader.h"

namespace qm::avi {

using riff::Fourcc;
using riff::GetU32;

namespace {

// Offsets into the bodies of avih, strh and a video stream's strf
// (BITMAPINFOHEADER).
constexpr size_t kAvihMicroSecPerFrame = 0;
constexpr size_t kAvihWidth = 32;
constexpr size_t kAvihHeight = 36;
constexpr size_t kStrfWidth = 4;
constexpr size_t kStrfHeight = 8;
constexpr size_t kStrfCompression = 16;

// The codes DV video goes by, as handler or compression, in lower case.
constexpr uint32_t kDvCodes[] = {Fourcc("dvsd"), Fourcc("dv25"), Fourcc("dv50"), Fourcc("dvsl"),
                                 Fourcc("dvhd"), Fourcc("dvh1"), Fourcc("cdvc")};

uint32_t LowerCase(uint32_t code) {
    uint32_t lower = 0;
    for (int shift = 0; shift < 32; shift += 8)
        lower |= static_cast<uint32_t>(std::tolower(static_cast<int>(code >> shift & 0xFF))) << shift;
    return lower;
}

bool IsDvCode(uint32_t code) {
    for (uint32_t dv : kDvCodes)
        if (LowerCase(code) == dv) return true;
    return false;
}

int VideoStreamOf(const std::vector<StreamHeader>& streams) {
    for (size_t s = 0; s < streams.size(); ++s)
        if (IsVideoType(streams[s].type)) return static_cast<int>(s);
    return -1;
}

}  // namespace

bool IsVideoType(uint32_t type) { return type == Fourcc("vids") || type == Fourcc("iavs"); }

void AddHeaderFacts(const std::vector<uint8_t>& avih, const std::vector<StreamHeader>& streams,
                    const std::vector<uint64_t>& lengths, const std::vector<uint64_t>& chunks, StreamFacts* facts) {
    const int video = VideoStreamOf(streams);
    // The recording lasts as long as its longest stream, as players take it.
    for (size_t s = 0; s < streams.size() && s < lengths.size(); ++s) {
        const int64_t units = FramesDuration(static_cast<int64_t>(lengths[s]), streams[s].rate, streams[s].scale);
        if (units > facts->duration) facts->duration = units;
    }
    if (video < 0) return;
    const StreamHeader& v = streams[static_cast<size_t>(video)];
    if (static_cast<size_t>(video) < chunks.size()) facts->frameCount = static_cast<int64_t>(chunks[video]);
    if (v.rate != 0 && v.scale != 0) {
        facts->rateNumerator = v.rate;
        facts->rateDenominator = v.scale;
    } else if (avih.size() >= 4 && GetU32(&avih[kAvihMicroSecPerFrame]) != 0) {
        facts->rateNumerator = 1000000;
        facts->rateDenominator = GetU32(&avih[kAvihMicroSecPerFrame]);
    }
    // The picture's own header first: avih's copy is often left 0.
    bool dv = v.type == Fourcc("iavs") || IsDvCode(v.handler);
    if (v.type == Fourcc("vids") && v.strf.size() >= kStrfCompression + 4) {
        facts->width = GetU32(&v.strf[kStrfWidth]);
        // Negative for a picture stored top line first.
        facts->height = static_cast<uint32_t>(std::llabs(static_cast<int32_t>(GetU32(&v.strf[kStrfHeight]))));
        dv = dv || IsDvCode(GetU32(&v.strf[kStrfCompression]));
    }
    if ((facts->width == 0 || facts->height == 0) && avih.size() >= kAvihHeight + 4) {
        facts->width = GetU32(&avih[kAvihWidth]);
        facts->height = GetU32(&avih[kAvihHeight]);
    }
    if (dv && facts->height == 576) facts->system = TvSystem::Pal;
    if (dv && facts->height == 480) facts->system = TvSystem::Ntsc;
}

}  // namespace qm::avi
