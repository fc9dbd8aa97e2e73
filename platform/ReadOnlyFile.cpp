#include "platform/ReadOnlyFile.h"

namespace qm {

// The same on every platform: a positioned read that moves the position.
FileResult<uint32_t> ReadOnlyFile::Read(void* buffer, uint32_t count) {
    FileResult<uint32_t> got = ReadAt(position, buffer, count);
    position += got.Value();
    return got;
}

}  // namespace qm
