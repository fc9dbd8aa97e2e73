#include "platform/ReadOnlyFile.h"

namespace qm {

// The same on every platform: a positioned read that moves the position.
uint32_t ReadOnlyFile::Read(void* buffer, uint32_t count) {
    FileError failure;
    const uint32_t got = ReadAt(position, buffer, count, &failure);
    readFailed = failure.Failed();
    if (readFailed) error = failure;
    position += got;
    return got;
}

}  // namespace qm
