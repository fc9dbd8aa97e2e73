// Appends RIFF chunks to a byte image in memory, patching list sizes once
// their bodies are written.
#pragma once

#include <cstdint>
#include <vector>

#include "joiners/RiffReader.h"

namespace qm::riff {

class RiffWriter {
public:
    explicit RiffWriter(std::vector<uint8_t>& out) : out(out) {}

    size_t Size() const { return out.size(); }
    void U8(uint8_t v) { out.push_back(v); }
    void U16(uint16_t v) { Grow(2, [v](uint8_t* p) { PutU16(p, v); }); }
    void U32(uint32_t v) { Grow(4, [v](uint8_t* p) { PutU32(p, v); }); }
    void U64(uint64_t v) { Grow(8, [v](uint8_t* p) { PutU64(p, v); }); }
    void Fourcc(uint32_t id) { U32(id); }
    void Zeros(size_t n) { out.insert(out.end(), n, 0); }
    void Bytes(const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
    // A whole chunk with its body, padded to an even length.
    void Chunk(uint32_t id, const std::vector<uint8_t>& body) {
        Fourcc(id);
        U32(static_cast<uint32_t>(body.size()));
        Bytes(body);
        if (body.size() & 1) U8(0);
    }
    // Opens "RIFF"/"LIST" of a type; EndList sets its size to what followed.
    size_t BeginList(uint32_t id, uint32_t type) {
        const size_t at = Size();
        Fourcc(id);
        U32(0);
        Fourcc(type);
        return at;
    }
    void EndList(size_t at) { PatchU32(at + 4, static_cast<uint32_t>(Size() - at - 8)); }
    void PatchU32(size_t at, uint32_t v) { PutU32(out.data() + at, v); }
    void PatchU64(size_t at, uint64_t v) { PutU64(out.data() + at, v); }

private:
    template <typename Put>
    void Grow(size_t n, Put put) {
        out.resize(out.size() + n);
        put(out.data() + out.size() - n);
    }
    std::vector<uint8_t>& out;
};

}  // namespace qm::riff
