// The 3-byte Hamming code that the Motorola NAND table pages keep per 512-byte
// sector in their spare area. The target's reader takes a sector as 256
// sixteen-bit words in bus order, so data bit k of byte i sits at position
// 8i + k on an 8-bit bus (the low byte of each word comes first) and at
// 8(i XOR 1) + k on a 16-bit bus (the high byte first).
#pragma once
#include <cstdint>

namespace ecc {

// out[0] bit t = parity of the positions with bit t clear (t = 0 .. 7),
// out[1] bit t = parity of those with bit t set (t = 0 .. 7), out[2] bits
// 0 .. 3 = the clear parities of position bits 8 .. 11 and bits 4 .. 7 the
// set ones. No complement. width: bytes per bus word (1 or 2; any other
// value counts as 1).
void ECC_Hamming_3BYTE(const unsigned char* data, unsigned char* out, unsigned char width);

}  // namespace ecc
