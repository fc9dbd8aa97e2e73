// Byte ranges of one file as reads delivered them, for a build that would
// otherwise read them again: on storage where every read is a round trip,
// what was read ahead on another thread is served from here.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace qm {

struct FileRegion {
    int64_t offset = 0;
    std::vector<uint8_t> bytes;  // as many as the read delivered

    int64_t End() const { return offset + static_cast<int64_t>(bytes.size()); }
    bool Holds(int64_t at, int64_t count) const { return at >= offset && count >= 0 && count <= End() - at; }
};

using FileRegions = std::vector<FileRegion>;

// The region that holds count bytes from at whole; null when none does.
inline const FileRegion* RegionHolding(const FileRegions& regions, int64_t at, int64_t count) {
    for (const FileRegion& r : regions)
        if (r.Holds(at, count)) return &r;
    return nullptr;
}

// Copies count bytes from at out of a region that holds them whole; false
// (nothing copied) when none does.
inline bool CopyFromRegions(const FileRegions& regions, int64_t at, void* out, uint32_t count) {
    const FileRegion* r = RegionHolding(regions, at, count);
    if (r == nullptr) return false;
    if (count > 0) std::memcpy(out, r->bytes.data() + (at - r->offset), count);
    return true;
}

}  // namespace qm
