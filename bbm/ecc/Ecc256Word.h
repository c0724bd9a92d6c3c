// The 24-bit Hamming code of the DPS boot header units: the line and column
// parities of 256 16-bit words, in the order and complement that the i.MX
// boot ROM checks in bytes 518 .. 520 of each 528-byte unit.
#pragma once
#include <cstdint>

// Bit k of word m has position q = 16m + k; for each bit t of q, Pt / Qt is
// the parity of the bits whose position has bit t set / clear. Bits 0 .. 15
// are Q4 P4 .. Q11 P11, bits 16 .. 23 are Q0 P0 .. Q3 P3 (from bit 0 up);
// the 24 bits are returned complemented, so all-0x00 and all-0xFF words give
// 0xFFFFFF.
uint32_t make_ecc_256word(const uint16_t* words);
