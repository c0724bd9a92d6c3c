// Hamming code of the i.MX NAND flash controller for 528-byte sectors:
// a 24-bit code over the 512 data bytes and a 10-bit code over the first
// three spare bytes, every code bit stored inverted so that an erased
// sector reads back consistent.
#pragma once
#include <cstdint>

// bits[j] = bit j of byte (j = 0 .. 7), bits[8] = their XOR.
void parity_code(unsigned char byte, unsigned long bits[9]);

// E over data[0 .. 511]; bits 24 .. 31 are 0.
uint32_t make_ecc_512byte(const unsigned char* data);

// F over data[0 .. 2]; bits 10 .. 31 are 0.
uint32_t make_ecc_3byte(const unsigned char* data);

// Computes both codes of a 528-byte sector and stores them where the
// controller reads them: E at bytes 518 .. 520 and F at 521 .. 522, low byte
// first. Bytes 515 .. 517 and 523 .. 527 are left as they are.
void ImxNfcHammingPlace(unsigned char* sector528);
