// Plain references of the two ICERA slice codes, written from their
// definitions bit by bit: for the code tests, and as the independent oracle
// of the scheme tests that check where the schemes place the codes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace ecctest {

// The 16-bit slice code over 528 bytes: every set bit (byte i, bit k) adds i
// into B and flips each c_j whose bit group holds k; the code is
// c0 + 2 c1 + 4 c2 + 8 c3 + 16 B.
inline uint16_t IceraSliceCodeReference(const uint8_t* slice) {
    static const unsigned kGroups[4][5] = {{0, 1, 5, 6, 7}, {1, 3, 4, 7, 99}, {0, 1, 2, 4, 6}, {0, 2, 3, 5, 99}};
    unsigned b = 0;
    unsigned c[4] = {0, 0, 0, 0};
    for (unsigned i = 0; i < 528; ++i)
        for (unsigned k = 0; k < 8; ++k) {
            if (!((slice[i] >> k) & 1u)) continue;
            b ^= i;
            for (unsigned j = 0; j < 4; ++j)
                for (unsigned m : kGroups[j])
                    if (m == k) c[j] ^= 1u;
        }
    return static_cast<uint16_t>(c[0] | c[1] << 1 | c[2] << 2 | c[3] << 3 | b << 4);
}

// The 4-bit parity as the boot ROM's register computes it: 52 bits shifted
// right, stream bit 0 of byte 0 first, the reflected generator
// 0x9_7479_8D86_0000 XOR-ed in on feedback; stored as two little-endian
// 32-bit words.
inline std::array<uint8_t, 8> IceraBch4Reference(const uint8_t* data, size_t bytes) {
    uint64_t s = 0;
    for (size_t i = 0; i < bytes; ++i)
        for (unsigned k = 0; k < 8; ++k) {
            const uint64_t f = (s & 1u) ^ ((data[i] >> k) & 1u);
            s >>= 1;
            if (f) s ^= 0x974798D860000ull;
        }
    std::array<uint8_t, 8> out{};
    for (unsigned q = 0; q < 8; ++q) out[q] = static_cast<uint8_t>(s >> (8 * q));
    return out;
}

}  // namespace ecctest
