// Whether a segment's streams are those of the recording's first segment:
// the same count, types, handlers, rates and formats.
#pragma once

#include <string>
#include <vector>

#include "joiners/AnyLayoutAviSegment.h"

namespace qm::avi {

// Joinable when they match; else what differs, in words ("stream 1 (auds):
// sample rate 22050, the first segment's 48000").
LayoutResult MatchStreams(const std::vector<StreamHeader>& first, const std::vector<StreamHeader>& other);

}  // namespace qm::avi
