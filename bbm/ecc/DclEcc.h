// The software ECC that the FlashFX 4.1 flash manager keeps for its header
// pages: complemented column and line parities of a block of bytes, packed
// into three spare bytes per 512-byte sector.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ecc {

// Bits 0 .. 5: complemented parities of the bits at positions with bit m of
// the position clear (even bit) and set (odd bit), m = 0 .. 2. Bits 6 + 2k and
// 7 + 2k: complemented parities of the bytes whose index has bit k clear and
// set, for as many k as the 32 bits hold (0 .. 12). All 0x00 and all 0xFF
// blocks give 0xFFFFFFFF.
uint32_t DclEccOf(const uint8_t* data, size_t n);

// The three stored bytes of a code R: bits 14 .. 21, bits 6 .. 13, then bits
// 0 .. 5 shifted up by two with the two low bits set. Over 512 bytes this
// leaves out the parities of byte-index bit 8, as the target's flash manager
// does: a sector cannot tell a flip in byte i from one in byte i + 256.
void DclEccBytes(uint32_t r, uint8_t out[3]);

}  // namespace ecc
