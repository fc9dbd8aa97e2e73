// Fault tables that hold for every joiner: reads across segments while the
// file layer fails or comes up short, and segment files that change after
// Build. The joiner must deliver only what the files really hold at the
// right virtual offsets, count it honestly and read on afterwards.
#pragma once

#include "joiners/SegmentJoiner.h"
#include "tests/robustness/VirtualFileModel.h"

namespace qm::test {

// Needs a built joiner whose model has at least three nonempty segments, the
// first and third of 1000 bytes or more. Reports its tallies by kind.
void RunReadFaultCases(SegmentJoiner& joiner, VirtualFileModel& model);

#ifndef _WIN32
// Changes the files under the joiner (a writer could not open them on
// Windows while the joiner holds them). Same needs as above; leaves the files
// changed.
void RunFileChangeCases(SegmentJoiner& joiner, VirtualFileModel& model);
#endif

}  // namespace qm::test
