// A plain reference of the Lexmark sector code, written from its definition
// bit by bit: for the code test, and as the independent oracle of the scheme
// tests that check the spare bytes the scheme writes.
#pragma once
#include <cstdint>

namespace ecctest {

struct LexmarkCode {
    uint32_t ecc;
    uint8_t crc;
};

// Every set bit at position q = 8 n + i flips Pt (bit t of the word) for
// each set bit t of q and Qt (bit 16 + t) for each clear one. The CRC runs
// the normal-form register MSB first over the bit-reversed bytes and
// reverses the register at the end, which is what a reflected CRC is.
inline LexmarkCode LexmarkCodeReference(const uint8_t* sector) {
    LexmarkCode c{0, 0};
    for (uint32_t n = 0; n < 512; ++n)
        for (uint32_t i = 0; i < 8; ++i) {
            if (!((sector[n] >> i) & 1u)) continue;
            const uint32_t q = 8 * n + i;
            for (uint32_t t = 0; t < 12; ++t) c.ecc ^= ((q >> t) & 1u) ? 1u << t : 1u << (16 + t);
        }
    uint32_t reg = 0xFFFF;
    for (uint32_t n = 0; n < 512; ++n)
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t in = (sector[n] >> i) & 1u;  // bit 0 first
            const uint32_t top = (reg >> 15) & 1u;
            reg = (reg << 1) & 0xFFFF;
            if (top ^ in) reg ^= 0x1021;
        }
    uint32_t reflected = 0;
    for (uint32_t b = 0; b < 16; ++b)
        if ((reg >> b) & 1u) reflected |= 1u << (15 - b);
    c.crc = static_cast<uint8_t>(reflected);
    return c;
}

// The sector as the scheme codes it: the bytes of each 4-byte group reversed.
inline void ReverseGroups(const uint8_t* in, uint8_t* out) {
    for (uint32_t i = 0; i < 512; ++i) out[i] = in[i ^ 3u];
}

}  // namespace ecctest
