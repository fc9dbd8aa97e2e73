#include "core/PictureHeaders.h"

#include <vector>

#include "core/BitReader.h"

namespace qm {

namespace {

// frame_rate_code 1 to 8 of the MPEG sequence header.
constexpr uint32_t kMpegRates[][2] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                      {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};

// The profiles of H.264's sequence parameter sets; the high ones carry the
// chroma format and scaling lists.
constexpr uint8_t kPlainProfiles[] = {66, 77, 88};
constexpr uint8_t kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
// Far above any real picture: 8192 macroblocks a side.
constexpr uint32_t kMaxMacroblocks = 8192;

template <size_t N>
bool OneOf(const uint8_t (&set)[N], uint32_t value) {
    for (uint8_t v : set)
        if (v == value) return true;
    return false;
}

void SkipScalingList(BitReader& bits, int entries) {
    int last = 8, next = 8;
    for (int j = 0; j < entries && !bits.Failed(); ++j) {
        if (next != 0) next = (last + bits.Signed() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// The VUI's timing: the frame rate as two fields make a frame.
void ReadTiming(BitReader& bits, PictureFacts* facts) {
    if (bits.Bit()) {  // aspect_ratio_info_present_flag
        if (bits.Bits(8) == 255) bits.Skip(32);
    }
    if (bits.Bit()) bits.Skip(1);  // overscan
    if (bits.Bit()) {              // video_signal_type
        bits.Skip(4);
        if (bits.Bit()) bits.Skip(24);
    }
    if (bits.Bit()) {  // chroma_loc_info
        bits.Unsigned();
        bits.Unsigned();
    }
    if (!bits.Bit()) return;  // timing_info_present_flag
    const uint32_t tick = bits.Bits(32);
    const uint32_t scale = bits.Bits(32);
    if (bits.Failed() || tick == 0 || scale == 0 || tick > 0x7FFFFFFF) return;
    facts->rateNumerator = scale;
    facts->rateDenominator = 2 * tick;
}

}  // namespace

bool ParseMpegSequenceHeader(const uint8_t* data, size_t size, PictureFacts* facts) {
    if (size < 8) return false;
    BitReader bits(data, size);
    uint32_t width = bits.Bits(12);
    uint32_t height = bits.Bits(12);
    bits.Skip(4);  // aspect ratio
    const uint32_t rate = bits.Bits(4);
    bits.Skip(18);                  // bit rate
    if (!bits.Bit()) return false;  // marker
    if (width == 0 || height == 0) return false;
    bits.Skip(11);  // vbv buffer size, constrained parameters
    size_t headerBytes = 8;
    // Each quantiser matrix flag is the last bit before its 64 bytes.
    if (bits.Bit()) headerBytes += 64;
    if (headerBytes <= size && (data[headerBytes - 1] & 1)) headerBytes += 64;
    uint32_t rateN = 0, rateD = 0;
    // An MPEG-2 sequence extension right after it adds size bits and a rate factor.
    if (size >= headerBytes + 10 && data[headerBytes] == 0 && data[headerBytes + 1] == 0 &&
        data[headerBytes + 2] == 1 && data[headerBytes + 3] == 0xB5 && data[headerBytes + 4] >> 4 == 1) {
        BitReader ext(data + headerBytes + 4, 6);
        ext.Skip(4 + 8 + 1 + 2);
        width |= ext.Bits(2) << 12;
        height |= ext.Bits(2) << 12;
        ext.Skip(12 + 1 + 8 + 1);
        rateN = ext.Bits(2);
        rateD = ext.Bits(5);
    }
    facts->width = width;
    facts->height = height;
    facts->rateNumerator = facts->rateDenominator = 0;
    if (rate >= 1 && rate <= 8) {
        facts->rateNumerator = kMpegRates[rate - 1][0] * (rateN + 1);
        facts->rateDenominator = kMpegRates[rate - 1][1] * (rateD + 1);
    }
    return true;
}

bool ParseH264SequenceParameterSet(const uint8_t* nal, size_t size, PictureFacts* facts) {
    // forbidden_zero_bit clear, nal_ref_idc not zero, type 7.
    if (size < 4 || (nal[0] & 0x80) != 0 || (nal[0] & 0x60) == 0 || (nal[0] & 0x1F) != 7) return false;
    const uint32_t profile = nal[1];
    if (!OneOf(kPlainProfiles, profile) && !OneOf(kHighProfiles, profile)) return false;
    // The payload without its emulation prevention bytes (00 00 03).
    std::vector<uint8_t> rbsp;
    rbsp.reserve(size);
    int zeros = 0;
    for (size_t i = 1; i < size; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    BitReader bits(rbsp.data(), rbsp.size());
    bits.Skip(24);  // profile, constraint flags, level
    bits.Unsigned();
    uint32_t chroma = 1;
    if (OneOf(kHighProfiles, profile)) {
        chroma = bits.Unsigned();
        if (chroma > 3) return false;
        bool separatePlanes = false;
        if (chroma == 3) separatePlanes = bits.Bit() != 0;
        if (separatePlanes) chroma = 0;  // each plane is coded as monochrome
        bits.Unsigned();                 // bit depths
        bits.Unsigned();
        bits.Skip(1);
        if (bits.Bit()) {
            const int lists = chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists && !bits.Failed(); ++i)
                if (bits.Bit()) SkipScalingList(bits, i < 6 ? 16 : 64);
        }
    }
    bits.Unsigned();  // log2_max_frame_num_minus4
    const uint32_t orderType = bits.Unsigned();
    if (orderType == 0) {
        bits.Unsigned();
    } else if (orderType == 1) {
        bits.Skip(1);
        bits.Signed();
        bits.Signed();
        const uint32_t cycle = bits.Unsigned();
        if (cycle > 255) return false;
        for (uint32_t i = 0; i < cycle && !bits.Failed(); ++i) bits.Signed();
    } else if (orderType != 2) {
        return false;
    }
    bits.Unsigned();  // max_num_ref_frames
    bits.Skip(1);
    const uint32_t widthMbs = bits.Unsigned() + 1;
    const uint32_t heightUnits = bits.Unsigned() + 1;
    const uint32_t frameMbsOnly = bits.Bit();
    if (!frameMbsOnly) bits.Skip(1);
    bits.Skip(1);  // direct_8x8_inference_flag
    uint32_t crop[4] = {0, 0, 0, 0};
    if (bits.Bit())
        for (uint32_t& c : crop) c = bits.Unsigned();
    PictureFacts found;
    if (bits.Bit()) ReadTiming(bits, &found);
    if (bits.Failed() || widthMbs > kMaxMacroblocks || heightUnits > kMaxMacroblocks) return false;
    const uint32_t width = widthMbs * 16;
    const uint32_t height = (2 - frameMbsOnly) * heightUnits * 16;
    // Cropping counts in chroma samples (and in field lines for fields).
    const uint32_t unitX = chroma == 1 || chroma == 2 ? 2 : 1;
    const uint32_t unitY = (chroma == 1 ? 2 : 1) * (2 - frameMbsOnly);
    const uint64_t cropX = uint64_t{unitX} * (uint64_t{crop[0]} + crop[1]);
    const uint64_t cropY = uint64_t{unitY} * (uint64_t{crop[2]} + crop[3]);
    if (cropX >= width || cropY >= height) return false;
    found.width = width - static_cast<uint32_t>(cropX);
    found.height = height - static_cast<uint32_t>(cropY);
    *facts = found;
    return true;
}

bool FindPictureFacts(const uint8_t* data, size_t size, VideoCoding coding, PictureFacts* facts) {
    for (size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t code = data[i + 3];
        if (coding != VideoCoding::H264 && code == 0xB3 && ParseMpegSequenceHeader(data + i + 4, size - i - 4, facts))
            return true;
        if (coding != VideoCoding::Mpeg && (code & 0x1F) == 7) {
            // The NAL unit runs to the next start code.
            size_t end = i + 3;
            while (end + 3 <= size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1)) ++end;
            if (end + 3 > size) end = size;
            if (ParseH264SequenceParameterSet(data + i + 3, end - i - 3, facts)) return true;
        }
    }
    return false;
}

}  // namespace qm
