#include "tools/JoinerChoice.h"

#include <new>

#include "joiners/MpegSegmentJoiner.h"

namespace qm::tool {

// Until the stream type is probed, every recording is read as a plain
// concatenation of its segments.
std::unique_ptr<SegmentJoiner> ChooseJoiner(const SegmentList&) {
    return std::unique_ptr<SegmentJoiner>(new (std::nothrow) MpegSegmentJoiner);
}

}  // namespace qm::tool
