// A file seen through the eyes of the type probes: any byte at any offset,
// bytes beyond the end (or that cannot be read) being zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatformTypes.h"
#include "platform/ReadOnlyFile.h"
#include "joiners/FileRegions.h"

namespace qm {

class ProbeFile {
public:
    static constexpr uint32_t kWindowSize = 4096;

    explicit ProbeFile(const std::string& path);
    // Probes a file opened already; TakeFile gives it back.
    explicit ProbeFile(ReadOnlyFile opened);
    // The same, reading the file's first headBytes (at least a window) in
    // the one read that serves the probes there, for a caller that goes on
    // to read them itself (TakeHead).
    ProbeFile(ReadOnlyFile opened, uint32_t headBytes);
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;

    bool IsOpen() const { return file.IsOpen(); }
    const ReadOnlyFile& File() const { return file; }
    // The file, for a caller that goes on with it (its position is wherever
    // the probes left it); the probe is closed after.
    ReadOnlyFile TakeFile();
    // What the probes read of the file from offset 0 on, as one region (none
    // when the window lies elsewhere or holds nothing); the window is emptied.
    FileRegions TakeHead();
    // Copies count bytes from offset into out, zero-filling what the file
    // lacks; returns how many came from the file.
    uint32_t ReadAt(int64_t offset, BYTE* out, uint32_t count);
    uint8_t ByteAt(int64_t offset);
    // Four bytes from offset, the first the most significant.
    uint32_t GroupAt(int64_t offset);

private:
    // Loads the window that starts at offset; false when nothing is there.
    bool Load(int64_t offset);

    ReadOnlyFile file;
    // Probes mostly look at the first bytes and scan forward, so one
    // window read ahead keeps the file reads few.
    std::vector<BYTE> window;
    // How many bytes a load at offset 0 reads; kWindowSize elsewhere.
    uint32_t headSize = kWindowSize;
    int64_t windowStart = -1;
    uint32_t windowLength = 0;
};

}  // namespace qm
