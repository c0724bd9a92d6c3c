// The FlashFX 4.1 software ECC computed the way its definition states it:
// a 256-entry table whose bits are parities of masked byte values, counted
// bit by bit, two running index words and a nibble merge table. Shared by the
// code test and the scheme tests as the independent reference.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dclref {

inline unsigned OnesParity(unsigned v) {
    unsigned ones = 0;
    for (unsigned b = 0; b < 8; ++b) ones += (v >> b) & 1u;
    return ones & 1u;
}

inline uint8_t CpEntry(unsigned v) {
    static const unsigned kMasks[7] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0, 0xFF};
    unsigned t = 0;
    for (unsigned bit = 0; bit < 7; ++bit) t |= OnesParity(v & kMasks[bit]) << bit;
    return static_cast<uint8_t>(t);
}

inline uint32_t Code(const uint8_t* data, size_t n) {
    uint8_t table[256];
    for (unsigned v = 0; v < 256; ++v) table[v] = CpEntry(v);
    // merge[x]: the four bits of nibble x at positions 0, 2, 4 and 6.
    uint32_t merge[16];
    for (unsigned x = 0; x < 16; ++x) merge[x] = (x & 1u) | (x & 2u) << 1 | (x & 4u) << 2 | (x & 8u) << 3;
    uint32_t c = 0xFF, p = 0xFFFFFFFFu, q = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t t = table[data[i]];
        c ^= t;
        if (t & 0x40) {
            p ^= static_cast<uint32_t>(i);
            q ^= ~static_cast<uint32_t>(i);
        }
    }
    uint32_t x = 0;
    for (unsigned nib = 0; nib < 4; ++nib) {
        const uint32_t pn = (p >> (4 * nib)) & 0xFu, qn = (q >> (4 * nib)) & 0xFu;
        x |= (merge[pn] << 1 | merge[qn]) << (8 * nib);
    }
    return x << 6 | (c & 0x3F);
}

// The three spare bytes of a sector, as the flash manager stores them.
inline void Bytes(uint32_t r, uint8_t out[3]) {
    out[0] = static_cast<uint8_t>((r >> 14) & 0xFF);
    out[1] = static_cast<uint8_t>((r >> 6) & 0xFF);
    out[2] = static_cast<uint8_t>((r & 0x3F) * 4 + 3);
}

}  // namespace dclref
