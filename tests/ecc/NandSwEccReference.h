// The BCM5892 software ECC computed by its bit rules, byte by byte and bit by
// bit: the independent reference of the code test and the scheme tests.
#pragma once
#include <cstddef>
#include <cstdint>

namespace swref {

inline uint32_t Code(const uint8_t* data, size_t n) {
    uint32_t e = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned d[8];
        unsigned p = 0;
        for (unsigned b = 0; b < 8; ++b) {
            d[b] = (data[i] >> b) & 1u;
            p ^= d[b];
        }
        if (d[1] ^ d[3] ^ d[5] ^ d[7]) e ^= 1u << 0;
        if (d[2] ^ d[3] ^ d[6] ^ d[7]) e ^= 1u << 1;
        if (d[4] ^ d[5] ^ d[6] ^ d[7]) e ^= 1u << 2;
        if (d[0] ^ d[2] ^ d[4] ^ d[6]) e ^= 1u << 12;
        if (d[0] ^ d[1] ^ d[4] ^ d[5]) e ^= 1u << 13;
        if (d[0] ^ d[1] ^ d[2] ^ d[3]) e ^= 1u << 14;
        for (unsigned k = 0; k < 9; ++k) {
            if (!p) continue;
            if ((i >> k) & 1u)
                e ^= 1u << (3 + k);
            else
                e ^= 1u << (15 + k);
        }
    }
    return e;
}

// A sector code as stored: NOT E, bits 0 .. 7, 8 .. 15, 16 .. 23.
inline void SectorBytes(uint32_t e, uint8_t out[3]) {
    for (unsigned b = 0; b < 3; ++b) out[b] = static_cast<uint8_t>(~e >> (8 * b));
}

// The spare code as stored: NOT E bits 0 .. 7, then bits 12 .. 19.
inline void SpareBytes(uint32_t e, uint8_t out[2]) {
    out[0] = static_cast<uint8_t>(~e);
    out[1] = static_cast<uint8_t>(~e >> 12);
}

}  // namespace swref
