// A file read with positioned reads and nothing else: the baseline that the
// joiners' reads are measured against.
#pragma once

#include <cstdint>
#include <string>

namespace qm::bench {

class PlainFile {
public:
    explicit PlainFile(const std::string& path);
    ~PlainFile();
    PlainFile(PlainFile&& other) noexcept;
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;
    PlainFile& operator=(PlainFile&&) = delete;

    bool IsOpen() const { return descriptor >= 0; }
    int64_t Size() const;
    // One positioned read; the bytes read, 0 on failure.
    uint32_t ReadAt(int64_t offset, void* buffer, uint32_t count);

private:
    int descriptor = -1;
};

}  // namespace qm::bench
