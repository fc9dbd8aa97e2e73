// What the system says now about a file already open: how long it is, when
// it was last written, and whether any name still leads to it. A follower
// asks it of a segment before serving its bytes, so that a file deleted or
// rewritten underneath is noticed without a second lookup of its name.
#pragma once

#include <cstdint>

#include "platform/FileError.h"
#include "platform/ReadOnlyFile.h"

namespace qm {

struct OpenFileState {
    int64_t size = 0;
    int64_t modified = 0;  // in the platform's own units; only compared
    bool linked = true;    // false once every name of the file is gone
};

// False with the platform's cause when the file is not open or cannot be asked.
bool StateOfOpenFile(const ReadOnlyFile& file, OpenFileState* state, FileError* cause = nullptr);

}  // namespace qm
