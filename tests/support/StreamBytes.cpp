/*
 * Builds repeatable test data in memory from a size and a seed.
 */
#include "tests/support/StreamBytes.h"

#include <algorithm>

#include "tests/support/TempFolder.h"

namespace qm::test {

std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = PatternByte(static_cast<int64_t>(i), seed);
    return bytes;
}

std::vector<uint8_t> ProgramStreamBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes = PatternBytes(size, seed);
    // The min keeps the copy inside a vector shorter than the five-byte start; size 0 copies
    // nothing.
    std::copy_n(kProgramStreamStart, std::min(size, sizeof kProgramStreamStart), bytes.begin());
    return bytes;
}

}  // namespace qm::test
