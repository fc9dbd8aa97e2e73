// Which joiner the tool reads a recording through.
#pragma once

#include <memory>

#include "joiners/SegmentJoiner.h"
#include "source/SegmentList.h"

namespace qm::tool {

// The joiner for a list of segments; null when none can be made.
std::unique_ptr<SegmentJoiner> ChooseJoiner(const SegmentList& list);

}  // namespace qm::tool
