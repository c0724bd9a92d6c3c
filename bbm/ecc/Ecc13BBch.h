// The 13-byte BCH code of the partition-table pages: GF(2^13) with
// x^13 + x^4 + x^3 + x + 1 (0x201B), t = 8, a generator of degree 104, over
// a 512-byte sector and three spare bytes. The target's controller reads
// the sector as 16-bit little-endian words, each byte from bit 0, and keeps
// the remainder least significant byte first.
#pragma once
#include <cstdint>

#include "bbm/ecc/Bch.h"

const ecc::BchCode& Ecc13BBchCode();

// parity[0 .. 12] of data[0 .. length - 1] (length 515: sector and spare
// bytes 0 .. 2): the bytes of each pair below 512 exchanged and bytes 512
// and 514 exchanged, fed bit 0 first; parity byte k holds the coefficients
// x^(8k + 7) .. x^(8k), bit 7 the highest. All zeros give 13 zero bytes.
void Ecc_13B_BCH(const uint8_t* data, uint8_t* parity, int length);
