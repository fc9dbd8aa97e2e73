// A file read with positioned reads and nothing else: the baseline that the
// joiners' reads are measured against.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileDescriptor.h"

namespace qm::bench {

class PlainFile {
public:
    explicit PlainFile(const std::string& path);

    bool IsOpen() const { return static_cast<bool>(descriptor); }
    int64_t Size() const;
    // One positioned read; the bytes read, 0 on failure.
    uint32_t ReadAt(int64_t offset, void* buffer, uint32_t count);

private:
    FileDescriptor descriptor;
};

}  // namespace qm::bench
