// Bus words in byte buffers. The target is big-endian: a 16-bit bus word or a
// 32-bit block-RAM word is stored most significant byte first, so buffers
// are read byte by byte, whatever the byte order of the machine running the
// code.
#pragma once
#include <cstdint>

inline uint16_t LoadBe16(const uint8_t* p) { return static_cast<uint16_t>((uint16_t(p[0]) << 8) | p[1]); }

inline uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Bus word i of a buffer of 16-bit words.
inline uint16_t BeWordAt(const uint8_t* p, uint64_t i) { return LoadBe16(p + 2 * i); }

inline int BitCount16(uint32_t v) {
    int n = 0;
    for (v &= 0xFFFFu; v; v &= v - 1) ++n;
    return n;
}
