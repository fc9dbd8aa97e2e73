// Which of the two AVI joiners a recording needs.
#pragma once

#include <memory>

#include "platform/ReadOnlyFile.h"
#include "joiners/FileRegions.h"
#include "joiners/SegmentJoiner.h"

namespace qm {

enum class AviLayoutKind {
    Fixed,  // the fixed DV header layout, or a RIFF structure that cannot be walked
    Any,    // a walkable AVI of any other layout
};

// Looks at the recording's first entry, opened already (its position is
// left anywhere): the fixed layout has its movi list at 0x7ff4. An AVI
// whose header and movi lists cannot be found, or a file not open, stays
// with the fixed-layout joiner, which decides as it always did. head: what
// was read of the file from offset 0 on already (the type probe's read),
// looked at rather than read again.
AviLayoutKind ChooseAviLayout(ReadOnlyFile& first, const FileRegions& head = FileRegions{});

// An AviSegmentJoiner or an AnyLayoutAviJoiner, as ChooseAviLayout says;
// null when it cannot be allocated.
std::unique_ptr<SegmentJoiner> MakeAviJoiner(ReadOnlyFile& first, const FileRegions& head = FileRegions{});

}  // namespace qm
