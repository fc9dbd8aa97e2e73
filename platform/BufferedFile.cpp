#include "platform/BufferedFile.h"

#include "platform/FaultInjection.h"

namespace qm {

BufferedFile::~BufferedFile() { Close(); }

bool BufferedFile::Open(const std::string& path) {
    Close();
    if (fault::FailOpen(path)) return false;
#ifdef _WIN32
    file = std::fopen(path.c_str(), "rb");
#else
    // Lists written on Windows name folders with backslashes.
    std::string native = path;
    for (char& c : native)
        if (c == '\\') c = '/';
    file = std::fopen(native.c_str(), "rb");
#endif
    return file != nullptr;
}

bool BufferedFile::ReadLine(char* buffer, int size) {
    // fgets with room for the terminator only would "succeed" forever.
    if (!file || buffer == nullptr || size < 2) return false;
    return std::fgets(buffer, size, file) != nullptr;
}

bool BufferedFile::SeekTo(long offset) {
    return file && std::fseek(file, offset, SEEK_SET) == 0;
}

void BufferedFile::Close() {
    if (file) std::fclose(file);
    file = nullptr;
}

}  // namespace qm
