// Why a joiner's read delivered fewer bytes than its virtual file holds
// there: which segment it met and the cause, kept for the log, the mount's
// error and the tool's message while the interface's HRESULT stays as named.
#pragma once

#include <cstdint>

#include "platform/FileError.h"

namespace qm {

struct ReadFailure {
    int segment = -1;        // the accepted segment (SegmentInfo's index); -1 when none failed
    int64_t fileOffset = 0;  // where in that segment's file the read stopped
    FileError error;         // the platform's cause, or FileCause::Shortened

    bool Failed() const { return error.Failed(); }
};

}  // namespace qm
