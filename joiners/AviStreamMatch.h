// Whether a segment's streams are those of the recording's first segment:
// the same count, types, handlers, rates and formats.
#pragma once

#include <string>
#include <vector>

#include "joiners/AnyLayoutAviSegment.h"

namespace qm::avi {

// Empty when they match; else what differs, in words ("stream 1 (auds):
// sample rate 22050, the first segment's 48000").
std::string StreamsDiffer(const std::vector<StreamHeader>& first, const std::vector<StreamHeader>& other);

}  // namespace qm::avi
