// Reads a header bit by bit, most significant bit first, never past its
// bytes: a read past the end gives 0 and marks the reader failed, so a parse
// checks once at its end whether all it read was there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm {

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : bytes(data), bits(size * 8) {}

    uint32_t Bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 1 | Bit();
        return value;
    }
    uint32_t Bit() {
        if (at >= bits) {
            failed = true;
            return 0;
        }
        const uint32_t bit = bytes[at / 8] >> (7 - at % 8) & 1;
        ++at;
        return bit;
    }
    void Skip(size_t count) {
        if (count > bits - at) {
            failed = true;
            at = bits;
        } else {
            at += count;
        }
    }
    // An unsigned Exp-Golomb code; one of more than 31 leading zeros fails.
    uint32_t Unsigned() {
        int zeros = 0;
        while (Bit() == 0) {
            if (failed || ++zeros > 31) {
                failed = true;
                return 0;
            }
        }
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
    }
    int32_t Signed() {
        const uint32_t code = Unsigned();
        return code & 1 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
    }
    bool Failed() const { return failed; }

private:
    const uint8_t* bytes;
    size_t bits;
    size_t at = 0;
    bool failed = false;
};

}  // namespace qm
