// The PalmOne loader's table-page CRC run as it is written: its own table of
// the 0x04C11DB7 generator, the first four bytes as the complemented
// register, every later byte shifted in from below, the complement at the
// end. Shared by the code test and the scheme tests as the independent
// reference.
#pragma once
#include <cstddef>
#include <cstdint>

namespace palmref {

inline uint32_t LoaderCrc(const uint8_t* d, size_t n) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    uint32_t r = ~(uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | uint32_t(d[3]));
    for (size_t i = 4; i < n; ++i) r = ((r << 8) | d[i]) ^ table[r >> 24];
    return ~r;
}

}  // namespace palmref
