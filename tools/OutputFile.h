// Where `quillmark cat` writes the virtual file: a new file, or standard output.
#pragma once

#include <cstdio>
#include <string>

namespace qm::tool {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // "-" is standard output, switched to binary; any other name is created
    // or truncated. False with errno set when it cannot be opened.
    bool Open(const std::string& path);
    bool Write(const void* data, size_t size);
    // Flushes and closes; false when anything could not be written.
    bool Finish();
    // Closes and removes a file it created, for a write that did not complete.
    void Discard();
    // The descriptor to write to directly, after flushing what Write has
    // buffered; -1 when there is none or the flush failed.
    int FlushedDescriptor();

private:
    std::FILE* file = nullptr;
    bool isStandardOutput = false;
    std::string path;
};

// True when both names lead to one existing file.
bool NamesSameFile(const std::string& a, const std::string& b);

}  // namespace qm::tool
