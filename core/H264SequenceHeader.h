// What an H.264 sequence parameter set opens with, for the probe that tells
// a stream's kind and the parser of its picture size alike.
#pragma once

#include <cstdint>

namespace qm::h264 {

// forbidden_zero_bit clear, nal_ref_idc not zero, type 7. The type alone is
// also an MPEG-2 slice start code's last byte (00 00 01 07, 27, 47, 67).
constexpr bool IsSequenceHeaderByte(uint8_t header) {
    return (header & 0x80) == 0 && (header & 0x60) != 0 && (header & 0x1F) == 7;
}

// The profiles a sequence parameter set names (profile_idc): those of the
// standard, its scalable and multiview extensions included. All but the
// first three carry the chroma format, bit depths and scaling lists.
constexpr uint8_t kPlainProfiles[] = {66, 77, 88};
constexpr uint8_t kChromaProfiles[] = {44, 83, 86, 100, 110, 118, 122, 128, 134, 135, 138, 139, 144, 244};

template <size_t N>
constexpr bool OneOf(const uint8_t (&values)[N], uint32_t value) {
    for (uint8_t v : values)
        if (v == value) return true;
    return false;
}

constexpr bool HasChromaFormat(uint32_t profile) { return OneOf(kChromaProfiles, profile); }
constexpr bool IsKnownProfile(uint32_t profile) { return OneOf(kPlainProfiles, profile) || HasChromaFormat(profile); }

}  // namespace qm::h264
