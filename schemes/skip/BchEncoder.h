// The BCH code over GF(2^13) with x^13 + x^4 + x^3 + x + 1 that the i.MX NAND
// flash controllers keep in the spare area, for t = 4 and t = 8, and its two
// framings: the message is read as little-endian 16-bit words from bit 15
// down and inverted; the inverted parity is padded to whole words and stored
// the same way, right after the message.
#pragma once

#include "bbm/ecc/Bch.h"

// The codes themselves, built on first use; other layouts of the same code
// (plain byte order, no inversion) frame these.
const ecc::BchCode& Bch13T4Code();
const ecc::BchCode& Bch13T8Code();

// t = 8 over data[0 .. 523]: out[0 .. 15]; out[12] is always 0xFF and
// out[14], out[15] are 0x00, so only the first 14 bytes are stored.
void ECC_Skip_MX51_14BYTE(const unsigned char* data, unsigned char* out);

// t = 4 over data[0 .. 519]: out[0 .. 7].
void ECC_Skip_iMX51_8BYTE(const unsigned char* data, unsigned char* out);
