// The two 24-bit Hamming codes over a 512-byte sector that the replacement,
// table and global bad-block schemes put into the spare areas they write.
// Both leave their three bytes in ecc_gen; a caller copies them before the
// next call of either function.
#pragma once
#include <cstdint>

extern unsigned char ecc_gen[3];

namespace ecc {

// The 24 parities of a 512-byte sector, uncomplemented: LP0 .. LP17 in bits
// 0 .. 17 and CP0 .. CP5 in bits 18 .. 23, where LP(2j) / LP(2j + 1) is the
// parity of the bytes whose index has bit j clear / set and CP(2m) /
// CP(2m + 1) that of the bit positions with bit m clear / set. The codes of
// this file and the GBBM sector codes are packings of it.
uint32_t SectorLineColumnCode(const unsigned char* data512);

}  // namespace ecc

// ecc_gen[0] = LP7..LP0, ecc_gen[1] = LP15..LP8, ecc_gen[2] = CP5..CP0 LP17 LP16
// (bit 7 first); every bit complemented when invert is set. Returns 0.
int EccGen3(const unsigned char* data512, bool invert);

// As EccGen3 without complement, the four low bits of ecc_gen[0] exchanged in
// pairs: LP7 LP6 LP5 LP4 LP2 LP3 LP0 LP1.
void make_ecc_512(const unsigned char* data512);
