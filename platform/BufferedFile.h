// A file read line by line through a buffer of its own, owned for its
// lifetime. Used where text files are read: opened as ReadOnlyFile opens
// (every sharing allowed, anything but a regular file refused, UTF-8 names).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileError.h"
#include "platform/ReadOnlyFile.h"

namespace qm {

class BufferedFile {
public:
    BufferedFile() = default;
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Opens an existing file; lines keep their CR LF. The path is UTF-8; a
    // backslash separates folders on every platform.
    bool Open(const std::string& path);
    bool IsOpen() const { return file.IsOpen(); }
    // Which file it is (FileKey); not known when not open.
    FileKey Key() const { return file.Key(); }
    // The next line whole, whatever its length, up to and including its LF
    // (the last line may lack one). False at the end of the file or when a
    // read failed (Failed() tells which). Past `keep` bytes the line is
    // read on but not kept, and *cut is set.
    bool ReadLine(std::string* line, size_t keep = SIZE_MAX, bool* cut = nullptr);
    // Positions the file at an offset from its beginning; within the bytes
    // buffered, without reading them again.
    bool SeekTo(int64_t offset);
    // True once a read failed; Error() says why, as it does for a failed Open.
    bool Failed() const { return failed; }
    const FileError& Error() const { return error; }
    void Close();

private:
    // Refills the buffer; false at the end or on failure.
    bool Fill();

    ReadOnlyFile file;
    std::vector<char> buffer;
    size_t next = 0;
    size_t end = 0;
    // The file offset of buffer[0], and the offset the next Fill reads at.
    int64_t bufferAt = 0;
    int64_t fillAt = 0;
    // The size the open found; -1 when it could not tell. A read there
    // would find the end: on slow storage it costs a round trip all the same.
    int64_t openedSize = -1;
    bool atOpenedEnd = false;
    bool failed = false;
    FileError error;
};

}  // namespace qm
