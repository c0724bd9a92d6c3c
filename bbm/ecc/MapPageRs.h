// Reed-Solomon code of the mixed-style partition scheme's map pages, over
// GF(2^10) (x^10 + x^3 + 1, roots alpha^1 .. alpha^8): four symbols can be
// located in a sector of 512 table bytes. Each data byte is one 10-bit
// symbol with its top two bits 0, the sector's first byte the coefficient of
// x^519. The eight parity symbols R0 (x^0) .. R7 (x^7) are stored as the
// 80-bit number R0 + R1 2^10 + ... + R7 2^70 in ten bytes, least significant
// byte first, not inverted: an erased sector carries no valid parity.
#pragma once
#include <cstdint>

#include "bbm/ecc/ReedSolomon.h"

constexpr unsigned kMapPageRsDataBytes = 512;
constexpr unsigned kMapPageRsParityBytes = 10;

// The code itself, built on first use.
const ecc::RsCode& MapPageRsCode();

// Parity of data[0 .. 511] into parity[0 .. 9].
void MapPageRsParity(const uint8_t* data, uint8_t* parity);
