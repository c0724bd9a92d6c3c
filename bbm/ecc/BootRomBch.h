// The 30-byte parity that the boot ROM checks on its relocation-table page: a
// binary BCH code over GF(2^15) with x^15 + x + 1 (0x8003) that corrects 16
// bit errors, g(x) the product of the minimal polynomials of alpha^1 ..
// alpha^32 (degree 240), over the first 2,080 bytes of the page. The ROM takes
// each byte from bit 0 up, so bit 0 of data[0] is the coefficient of x^16879
// and bit 7 of data[2079] that of x^240.
#pragma once
#include <cstdint>

#include "bbm/ecc/Bch.h"

const ecc::BchCode& BootRomBchCode();

// parity[0 .. 29] of data[0 .. 2079]: bit 7 - i of parity[j] is the
// coefficient of x^(8j + i) of the remainder, so parity[0] starts with x^0 and
// parity[29] ends with x^239.
void CalBootRomEcc(const uint8_t* data, uint8_t* parity);
