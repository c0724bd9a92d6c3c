// Reed-Solomon code of the i.MX NAND flash controller over GF(2^9)
// (x^9 + x^4 + 1, roots alpha^1 .. alpha^8): eight 9-bit parity symbols,
// packed into nine bytes, over the 512 data bytes and the first seven spare
// bytes of a 528-byte sector. Message and parity are stored inverted, so an
// erased sector carries valid parity.
#pragma once

#include "bbm/ecc/ReedSolomon.h"

// The code itself, built on first use.
const ecc::RsCode& ImxNfcRsCode();

// Packs the parity symbols (q[0] the coefficient of x^7) into nine inverted
// bytes: q[0] in the lowest nine bits of a little-endian 72-bit value.
void calc_spare(const uint16_t q[8], unsigned char* out9);

// Parity of data[0 .. 518] into spare[7 .. 15]; spare[0 .. 6] are not
// touched. The last message symbol holds the three remaining bits of
// data[518] only. Returns 0.
int calc_ecc(const unsigned char* data, unsigned char* spare);

// Parity of buffer[offset .. offset + 518] into out[0 .. 8], the last symbol
// completed from bits 0 .. 5 of buffer[offset + 519]; equal to calc_ecc when
// that byte is 0xFF.
void ComputeNFC_ECC_IMX35(const unsigned char* buffer, unsigned char* out, int offset);
