#include "platform/ReadOnlyFile.h"

namespace qm {

// The same on every platform: a positioned read that moves the position.
uint32_t ReadOnlyFile::Read(void* buffer, uint32_t count) {
    const FileResult<uint32_t> got = ReadAt(position, buffer, count);
    readFailed = !got.Ok();
    if (readFailed) error = got.Error();
    position += got.Value();
    return got.Value();
}

}  // namespace qm
