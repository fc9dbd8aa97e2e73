// The bytes of the small streams tests make, named once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm::test {

// The start of an MPEG-2 pack header: all detection needs to call a file a
// program stream.
inline constexpr uint8_t kProgramStreamStart[] = {0x00, 0x00, 0x01, 0xBA, 0x44};
// A whole MPEG-2 pack header (system clock 0, the smallest mux rate).
inline constexpr uint8_t kMpeg2PackHeader[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01};
// A RIFF file that is no AVI: the head of a WAVE file, which no probe takes.
inline constexpr uint8_t kRiffWaveHead[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};

// Bytes that are a function of the offset and the seed (PatternByte).
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed);
// The same, starting with kProgramStreamStart (as much of it as fits): a
// program stream segment whose bytes tell it apart from another seed's.
std::vector<uint8_t> ProgramStreamBytes(size_t size, uint32_t seed);

}  // namespace qm::test
