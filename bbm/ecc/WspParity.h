// The 22-bit parity that the WSP NAND training loader checks on the table
// pages of a large-page device: line and column parities of each 256-byte
// chunk of the first 2,048 main bytes, kept as two 11-bit words in the
// spare area.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ecc {

// Bit q (0 .. 2047) of a chunk is bit q mod 8 of byte q / 8. Bit i of a is
// the XOR of the bits whose q has bit i set, bit i of b that of the bits
// whose q has bit i clear (i = 0 .. 10; bits 11 to 15 are 0). Chunks of all
// 0x00 or all 0xFF give a = b = 0.
struct WspChunkParity {
    uint16_t a;
    uint16_t b;
};

constexpr size_t kWspChunkBytes = 256;
constexpr size_t kWspChunks = 8;

WspChunkParity WspParityOf(const uint8_t* chunk);

// The parities of the eight chunks of main[0 .. 2047]: chunk k's a low, a
// high, b low, b high in spare bytes o .. o + 3, o = 8, 12, 24, 28, 40, 44,
// 56, 60 for k = 0 .. 7 (two chunks per 16-byte spare section). The other
// spare bytes are left as they are.
void WspPageParity(const uint8_t* main, uint8_t* spare);

}  // namespace ecc
