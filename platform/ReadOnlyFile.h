// One file opened for reading, shared for reading only, owned for its lifetime.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens an existing file for reading, letting others read it but not
    // write it. The path is narrow text (the ANSI code page on Windows, UTF-8
    // elsewhere; a backslash separates folders on both). Returns an unopened
    // file on failure.
    static ReadOnlyFile Open(const std::string& path);

    bool IsOpen() const;
    // The file's size in bytes; false when the platform cannot tell.
    bool Size(int64_t& size) const;
    // Positions the file at an offset from its beginning; false on failure.
    // The position is kept here: a seek costs no platform call of its own
    // (the read takes the position along, or moves the handle first only
    // when it is elsewhere).
    bool SeekTo(int64_t offset);
    // One platform read at the current position, which moves past the bytes
    // read; the bytes read, 0 on failure.
    uint32_t Read(void* buffer, uint32_t count);
    void Close();
#ifndef _WIN32
    // For the kernel's file-to-file copies; -1 when not open.
    int Descriptor() const { return descriptor; }
#endif

private:
    int64_t position = 0;
#ifdef _WIN32
    void* handle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    // Where the handle's own pointer is; -1 when a failure left it unknown.
    int64_t handlePosition = 0;
#else
    int descriptor = -1;
#endif
};

}  // namespace qm
