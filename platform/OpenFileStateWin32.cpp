#include "platform/OpenFileState.h"

namespace qm {

bool StateOfOpenFile(const ReadOnlyFile& file, OpenFileState* state, FileError* cause) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.IsOpen() || !GetFileInformationByHandle(file.NativeHandle(), &info)) {
        if (cause) *cause = FileErrorFromCode(file.IsOpen() ? GetLastError() : ERROR_INVALID_HANDLE);
        return false;
    }
    state->size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    state->modified = static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                           info.ftLastWriteTime.dwLowDateTime);
    // A file deleted while open (shared for deletion) keeps its handle but no link.
    state->linked = info.nNumberOfLinks > 0;
    return true;
}

}  // namespace qm
