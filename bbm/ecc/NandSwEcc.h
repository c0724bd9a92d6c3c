// The software ECC that the BCM5892 NAND controller's boot code checks in
// every page: line and column parities of a sector over the bit address
// 8i + k (bit k of byte i), the "set" halves in bits 0 .. 11 and the "clear"
// halves in bits 12 .. 23. The controller stores the complement.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ecc {

// Bit j (0 .. 11): parity of the data bits whose address 8i + k has bit j
// set; bit 12 + j: that of the bits whose address has bit j clear. Byte
// index bits above 8 do not enter: the code is made for 512-byte sectors.
// Bits 24 .. 31 are 0. All-0x00 and all-0xFF sectors give 0.
uint32_t NANDCalcSwEcc(const uint8_t* data, size_t n);

// The three stored bytes of a sector code: the complement, low byte first.
void NandSwEccSectorBytes(uint32_t e, uint8_t out[3]);

// The two stored bytes of the code over the leading spare bytes: the
// complement's bits 0 .. 7, then its bits 12 .. 19.
void NandSwEccSpareBytes(uint32_t e, uint8_t out[2]);

}  // namespace ecc
