/*
 * Asks fstat about the open descriptor, not the name, and writes state only on success.
 */
#include "platform/OpenFileState.h"

#include <sys/stat.h>

#include <cerrno>

namespace qm {

bool StateOfOpenFile(const ReadOnlyFile& file, OpenFileState* state, FileError* cause) {
    struct stat st;
    if (!file.IsOpen() || ::fstat(file.Descriptor(), &st) != 0) {
        if (cause) *cause = FileErrorFromCode(static_cast<uint32_t>(file.IsOpen() ? errno : EBADF));
        return false;
    }
    state->size = static_cast<int64_t>(st.st_size);
    // One number of nanoseconds: 2 s and 5 ns give 2000000005.
    state->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state->linked = st.st_nlink > 0;
    return true;
}

}  // namespace qm
