// The six check bytes that the Monahans boot loader and the FlashFX Marvell
// driver keep per 512-byte sector of a table page: a Hamming-type parity code
// over the sector's 4,096 bit addresses in which every parity is kept twice,
// once for the bits at even and once for those at odd addresses.
#pragma once
#include <cstdint>

// data[0 .. 511] -> ecc[0 .. 5]; data is not changed. word_size is the bus
// word in bytes: 1 (bit k of data[i] at address 8 i + k) or 2 (address
// 8 (i ^ 1) + k: the controller reads each 16-bit word high byte first).
// Other word sizes are computed as 1; no caller stores them.
// Bit 2 (j - 1) + s of the 48-bit little-endian result is the parity of the
// bits with address parity s and address bit j clear (j = 1 .. 11), bit
// 22 + 2 (j - 1) + s that of those with bit j set; bits 44 .. 47 are 0.
void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char word_size);
