// What a video stream's first sequence header says of its pictures: the
// MPEG-1/MPEG-2 sequence header (with the MPEG-2 sequence extension after
// it) and the H.264 sequence parameter set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm {

struct PictureFacts {
    uint32_t width = 0, height = 0;                   // as shown, after any cropping
    uint32_t rateNumerator = 0, rateDenominator = 0;  // 0 where the header does not say
};

// Which headers a search takes.
enum class VideoCoding { Mpeg, H264, Either };

// The first sequence header of the coding in data (start codes included):
// true with its facts, false when none is whole in it.
bool FindPictureFacts(const uint8_t* data, size_t size, VideoCoding coding, PictureFacts* facts);

// One MPEG sequence header from the byte after its start code 00 00 01 B3;
// size may reach past it (the extension that follows is read too).
bool ParseMpegSequenceHeader(const uint8_t* data, size_t size, PictureFacts* facts);

// One H.264 NAL unit from its header byte, emulation prevention bytes in
// place; false unless it is a sequence parameter set of a known profile whose
// picture size can be had.
bool ParseH264SequenceParameterSet(const uint8_t* nal, size_t size, PictureFacts* facts);

}  // namespace qm
