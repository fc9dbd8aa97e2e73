// Which file an open file is, whatever name led to it: two names of one
// file (a link, another spelling, another relative path) have one key.
#pragma once

#include <cstdint>

namespace qm {

struct FileKey {
    bool known = false;  // false when the platform could not tell
    uint64_t volume = 0;
    uint64_t high = 0, low = 0;  // the device's inode, or the volume's file id

    // Keys of one file; unknown keys match nothing.
    bool SameFileAs(const FileKey& o) const {
        return known && o.known && volume == o.volume && high == o.high && low == o.low;
    }
};

}  // namespace qm
