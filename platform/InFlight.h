// Work on many files that asks their storage something (a look at a file, a
// read, a watch): on a file server each is a round trip, so several at once,
// as a load opens its files.
#pragma once

#include <cstddef>
#include <functional>

namespace qm {

// Runs work(i) for each i below count, on up to `threads` threads at once
// (this one among them); returns when all are done. Threads that cannot be
// started leave their share to the others.
void RunInFlight(size_t count, int threads, const std::function<void(size_t)>& work);

}  // namespace qm
