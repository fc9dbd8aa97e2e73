// Pulls a whole file through a source pin's IAsyncReader as a parser does:
// queued requests into the reader's allocator, or synchronous reads.
#pragma once

#include <strmif.h>

#include <cstdint>

#include "platform/PlatformTypes.h"

namespace qm::bench {

struct Pull {
    HRESULT hr = E_FAIL;
    double seconds = 0;
    LONGLONG bytes = 0;
    // Mixed from the first and last bytes of every read in file order, so
    // that two sources can be shown to deliver the same file.
    uint64_t fingerprint = 0;
};

// `samples` requests of `sampleSize` bytes in flight at once, each sample
// queued again as soon as it is back.
Pull PullQueued(IAsyncReader* reader, LONG sampleSize, long samples);
Pull PullSynchronous(IAsyncReader* reader, LONG size);

}  // namespace qm::bench
