// Reed-Solomon code of the Pantech system block: six 10-bit parity symbols
// over GF(2^10) (x^10 + x^3 + 1, roots alpha^0 .. alpha^5) per 520-byte unit,
// which the target's loader reads as 32-bit words of the opposite byte order
// and as symbols whose bit order is that of its NAND controller.
#pragma once
#include <cstdint>

#include "bbm/ecc/ReedSolomon.h"

// The code itself, built on first use.
const ecc::RsCode& PantechRsCode();

// out528[0 .. 519]: in520 with the bytes of every 4-byte group reversed;
// out528[520 .. 527]: the 60 parity bits R0 bit 0, R0 bit 1, .., R5 bit 9
// (R0 the coefficient of x^5) as a bit stream, most significant bit first,
// behind four zero bits. in520 and out528 must not overlap.
void ecc_gen_ecc(const uint8_t* in520, uint8_t* out528);
