// The frame facts an AVI recording's headers state: frame size and rate from
// the first segment's avih and stream headers, frame count and duration from
// the lengths of every segment's streams.
#pragma once

#include <cstdint>
#include <vector>

#include "joiners/AnyLayoutAviSegment.h"
#include "joiners/LoadReport.h"

namespace qm::avi {

// Whether a stream of this header type carries the pictures: "vids", or
// "iavs" (DV with its sound interleaved).
bool IsVideoType(uint32_t type);

// The recording's facts into *facts: avih is the first segment's, streams
// its stream headers, lengths each stream's total in its own units (frames,
// or samples of fixed size) and chunks each stream's chunks over all
// segments; the frames are those of the video stream the facts come from.
// What the headers do not say stays unknown.
void AddHeaderFacts(const std::vector<uint8_t>& avih, const std::vector<StreamHeader>& streams,
                    const std::vector<uint64_t>& lengths, const std::vector<uint64_t>& chunks, StreamFacts* facts);

}  // namespace qm::avi
