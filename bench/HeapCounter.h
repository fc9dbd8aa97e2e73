// The bytes the program holds on the heap, counted by its own operator new
// and delete (HeapCounter.cpp replaces them): how the benchmarks measure the
// peak memory of a piece of work.
#pragma once

#include <cstddef>

namespace qm::bench::heap {

size_t Live();
size_t Peak();
// Starts a new peak from what is live now.
void ResetPeak();

}  // namespace qm::bench::heap
