// The 4-bit BCH code that the ICERA boot ROM keeps per slice of a header-copy
// page: length 8,191 over GF(2^13) with x^13 + x^10 + x^8 + x^7 + x^5 + x^3 +
// x^2 + x + 1 (0x25AF), t = 4, a generator of degree 52. The ROM feeds each
// byte from bit 0 up and keeps the remainder in a right-shifting register, so
// the framing is bit-reversed both ways.
#pragma once
#include <cstdint>

#include "bbm/ecc/Bch.h"

const ecc::BchCode& IceraBch4Code();

// parity[0 .. 7] of data[0 .. bytes - 1]: the 52-bit remainder with the
// coefficient of x^51 in bit 0 of parity[0], as two little-endian 32-bit
// words; the top 12 bits (bits 4 .. 7 of parity[6] and all of parity[7])
// are 0.
void CalculateParity(const uint8_t* data, uint32_t bytes, uint8_t* parity);
