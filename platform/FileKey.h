// Which file an open file is, whatever name led to it: two names of one
// file (a link, another spelling, another relative path) have one key.
#pragma once

#include <cstdint>

namespace qm {

struct FileKey {
    bool known = false;   // false when the platform could not tell
    uint64_t device = 0;  // the device, or the volume's serial number
    uint64_t file = 0;    // the inode, or the file index on the volume

    // Keys of one file; unknown keys match nothing.
    bool SameFileAs(const FileKey& o) const { return known && o.known && device == o.device && file == o.file; }
};

}  // namespace qm
