// Appends RIFF chunks to a byte image in memory, patching list sizes once
// their bodies are written.
#pragma once

#include <cstdint>
#include <vector>

#include "joiners/RiffReader.h"

namespace qm::riff {

class RiffWriter {
public:
    explicit RiffWriter(std::vector<uint8_t>& target) : out(target) {}

    size_t Size() const { return out.size(); }
    void U8(uint8_t v) { out.push_back(v); }
    void U16(uint16_t v) {
        uint8_t b[2];
        PutU16(b, v);
        out.insert(out.end(), b, b + 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        PutU32(b, v);
        out.insert(out.end(), b, b + 4);
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    void Fourcc(uint32_t id) { U32(id); }
    void Zeros(size_t n) { out.insert(out.end(), n, 0); }
    // n more bytes, zero, to be filled in place through the pointer (valid
    // until the next write).
    uint8_t* Extend(size_t n) {
        Zeros(n);
        return out.data() + out.size() - n;
    }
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
    std::vector<uint8_t>& out;
};

}  // namespace qm::riff
