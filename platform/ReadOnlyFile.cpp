#include "platform/ReadOnlyFile.h"

namespace qm {

ReadOnlyFile ReadOnlyFile::Refused(const FileError& why) {
    ReadOnlyFile file;
    file.openError = why;
    return file;
}

// The same on every platform: a positioned read that moves the position.
FileResult<uint32_t> ReadOnlyFile::Read(void* buffer, uint32_t count) {
    FileResult<uint32_t> got = ReadAt(position, buffer, count);
    position += got.Value();
    return got;
}

}  // namespace qm
