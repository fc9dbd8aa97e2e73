// Where `quillmark cat` writes the virtual file. A regular file (or a new
// one) is written to a temporary file beside it that replaces it only when
// complete, so a run that fails leaves what was there; standard output,
// devices, FIFOs and whatever a symbolic link points to are written in
// place and never removed.
#pragma once

#include <cstdio>
#include <string>

namespace qm::tool {

class OutputFile {
public:
    OutputFile() = default;
    // Removes a temporary file that was not finished.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // "-" is standard output, switched to binary. False with errno set when
    // the output cannot be opened (or the name is a folder).
    bool Open(const std::string& path);
    bool Write(const void* data, size_t size);
    // Flushes and closes, and puts a temporary file in the target's place;
    // false with errno set when anything could not be written or moved
    // (Discard then removes the temporary file).
    bool Finish();
    // For a write that did not complete: closes, removes the temporary file
    // if there is one, and says in words what became of the target.
    std::string Discard();
    // The descriptor to write to directly, after flushing what Write has
    // buffered; -1 when there is none or the flush failed.
    int FlushedDescriptor();

private:
    std::FILE* file = nullptr;
    bool isStandardOutput = false;
    bool targetExisted = false;
    std::string path;
    // Empty when writing in place, or once renamed or removed.
    std::string temporaryPath;
};

// True when both names lead to one existing file.
bool NamesSameFile(const std::string& a, const std::string& b);

}  // namespace qm::tool
