// A file read through the C runtime's buffered reading (fopen "rb", fgets,
// fseek), owned for its lifetime. Used where text files are read line by line.
#pragma once

#include <cstdio>
#include <string>

namespace qm {

class BufferedFile {
public:
    BufferedFile() = default;
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Opens an existing file in binary mode, so lines keep their CR LF. The
    // path is narrow text; a backslash separates folders on every platform.
    bool Open(const std::string& path);
    bool IsOpen() const { return file != nullptr; }
    // Reads at most size - 1 characters, up to and including the next LF, and
    // terminates them. False at the end of the file, on error, or when size
    // leaves no room for a character.
    bool ReadLine(char* buffer, int size);
    // Positions the file at an offset from its beginning.
    bool SeekTo(long offset);
    void Close();

private:
    std::FILE* file = nullptr;
};

}  // namespace qm
