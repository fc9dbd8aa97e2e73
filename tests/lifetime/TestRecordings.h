// Recordings for the load tests, each with its list file and the bytes its
// virtual file must hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

struct Recording {
    std::string listPath;
    std::vector<std::string> segmentPaths;
    // The whole virtual file, when small enough to keep.
    std::vector<uint8_t> expected;
};

// A transport stream of 188-byte packets (sync byte, then pattern bytes) cut
// into `segments` files of `packets` packets each, listed in <base>.mzl.
bool WriteTsRecording(const std::string& folder, const std::string& base, int segments, int packets, uint32_t seed,
                      Recording* out);

// A DV AVI recording of pattern frames, `framesPerSegment` in each of
// `segments` files, listed in <base>.dzl. Sparse segments hold only their
// first and last frame on disk; their expected bytes are not kept.
bool WriteDvAviRecording(const std::string& folder, const std::string& base, int segments, uint32_t framesPerSegment,
                         uint32_t seed, bool sparse, Recording* out);

}  // namespace qm::test
