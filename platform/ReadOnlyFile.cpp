#include "platform/ReadOnlyFile.h"

namespace qm {

// Not a request of the platform: no injected fault stands for it.
FileKey ReadOnlyFile::Key() const {
    if (!IsOpen() || statError.Failed()) return FileKey{};
    return FileKey{true, opened.device, opened.file};
}

FileResult<uint32_t> ReadOnlyFile::ReadAhead(int64_t offset, void* buffer, uint32_t count) const {
    if (!IsOpen() || offset < 0 || count == 0) return 0u;
    return PlatformReadAt(offset, buffer, count);
}

FileResult<FileStat> ReadOnlyFile::StatAhead() const {
    using Result = FileResult<FileStat>;
    if (!IsOpen()) return Result::Failure({FileCause::Other, 0});
    if (statError.Failed()) return Result::Failure(statError);
    return opened;
}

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
