// The frame facts of a recording whose segments are joined byte for byte,
// read from the joined stream itself: the duration from the earliest time
// stamp of its head to the latest of its tail, each read within a bound, and
// the frame size and rate from its first sequence header. What the stream
// does not say stays unknown: an elementary stream has no time stamps.
#pragma once

#include <cstdint>

#include "joiners/LoadReport.h"
#include "joiners/SegmentJoiner.h"
#include "core/StreamKinds.h"

namespace qm {

// The bytes read at each end: the head once, the tail from its first bound
// doubling up to its last until it holds a time stamp.
constexpr uint32_t kFactsHeadBytes = 2 * 1024 * 1024;
constexpr uint32_t kFactsFirstTailBytes = 256 * 1024;
constexpr uint32_t kFactsLastTailBytes = 8 * 1024 * 1024;

// The facts of the length bytes a joiner serves, as its kind's source says
// where they are. Nothing for a source the joiner answers itself, or where
// memory for the reads cannot be had; a read that fails ends what it reads.
StreamFacts ReadByteJoinedFacts(const SegmentJoiner& joiner, int64_t length, FactsSource source);

}  // namespace qm
