// The fingerprint of the last bytes of a segment up to the size it had at
// load: a file that grew keeps them when it was appended to, and loses them
// when it was rewritten longer (truncated and written again, or written over
// past its end).
#pragma once

#include <cstdint>

namespace qm::tool {

// How many bytes before the loaded end the fingerprint covers: one read.
constexpr uint32_t kTailPrintBytes = 4096;

// The fingerprint of the descriptor's bytes in [end - kTailPrintBytes, end)
// (from 0 for a shorter file), read now; false when they cannot all be read.
bool TailPrint(int descriptor, int64_t end, uint64_t* print);

}  // namespace qm::tool
