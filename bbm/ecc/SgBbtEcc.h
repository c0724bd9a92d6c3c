// The 16-bit Hamming value that the SG bad-block table pages keep per 256
// bytes: the target's flash layer checks each table page chunk by chunk
// against it before it trusts the bitmap.
#pragma once
#include <cstdint>

// V of data[0 .. 255], bit p = 8 k + b of the chunk being bit b of byte k:
// bits 0 .. 2 the parities of the bits whose b has bit 0 .. 2 set, bits
// 3 .. 10 those of the bits whose k has bit 0 .. 7 set, bit 12 that of the
// bits with b even, bit 13 that of the bits with b in {0, 1, 4, 5}, bits 11
// and 14 zero, and bit 15 the parity of bits 1 .. 10 and 13 of V.
uint16_t SgBbtEcc256(const uint8_t* data);

// One V per whole 256 bytes of data[0 .. length - 1], V of chunk m stored
// little-endian at output[2 m] and output[2 m + 1] whatever the host's byte
// order, as the target reads them.
void NAND_m_Ecc1Calculate(const uint8_t* data, uint8_t* output, uint32_t length);
