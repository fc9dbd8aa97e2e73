// What a window of a program, system or transport stream holds: the earliest
// and latest presentation time stamps of its PES packets, and the start of
// the payload of its first video stream, where the sequence header is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

enum class PesLayout { Packs, Transport188, Transport192 };

struct PesWindow {
    bool hasTime = false;
    uint64_t firstTime = 0;  // the earliest of the streams' first time stamps, 90 kHz
    // Where "latest" counts from, so that stamps past the 33-bit wrap come
    // after those before it: the head's first stamp, for a tail.
    uint64_t origin = 0;
    // The latest of the video stream's and of the others', apart: a video
    // frame's lasts a frame longer, which its rate says.
    bool hasVideoTime = false, hasOtherTime = false;
    uint64_t lastVideoTime = 0, lastOtherTime = 0;
    std::vector<uint8_t> video;  // the first video stream's payload, up to kMaxVideoBytes
};

constexpr size_t kMaxVideoBytes = 512 * 1024;
constexpr uint64_t kTimeWrap = uint64_t{1} << 33;

// How far a stamp is after the origin, on the 33-bit clock.
inline uint64_t TimeAfter(uint64_t time, uint64_t origin) { return (time - origin) % kTimeWrap; }

// Reads the packets of the window; it may start and end anywhere (in a
// packet, between packs): it takes only packets found in step, by a pack
// header or by transport packets' sync bytes, and never reads past size.
// The video payload is gathered only with gatherVideo.
void ScanPesWindow(const uint8_t* data, size_t size, PesLayout layout, bool gatherVideo, PesWindow* window);

}  // namespace qm
