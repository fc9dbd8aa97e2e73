#include "tools/mount/TailPrint.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qm::tool {

bool TailPrint(int descriptor, int64_t end, uint64_t* print) {
    uint8_t bytes[kTailPrintBytes];
    const int64_t from = std::max<int64_t>(0, end - kTailPrintBytes);
    const auto want = static_cast<size_t>(end - from);
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(descriptor, bytes + got, want - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    // FNV-1a: a rewrite that leaves these bytes as they were is not told
    // from an append, and the bytes it served would be those of the load
    // but for what it changed before them.
    uint64_t h = 14695981039346656037ull;
    for (size_t k = 0; k < want; ++k) h = (h ^ bytes[k]) * 1099511628211ull;
    *print = h;
    return true;
}

}  // namespace qm::tool
