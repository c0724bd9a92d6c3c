// The two 24-bit Hamming codes over a 512-byte sector that the replacement,
// table and global bad-block schemes put into the spare areas they write.
// Both leave their three bytes in ecc_gen; a caller copies them before the
// next call of either function.
#pragma once

extern unsigned char ecc_gen[3];

// ecc_gen[0] = LP7..LP0, ecc_gen[1] = LP15..LP8, ecc_gen[2] = CP5..CP0 LP17 LP16
// (bit 7 first); every bit complemented when invert is set. Returns 0.
int EccGen3(const unsigned char* data512, bool invert);

// As EccGen3 without complement, the four low bits of ecc_gen[0] exchanged in
// pairs: LP7 LP6 LP5 LP4 LP2 LP3 LP0 LP1.
void make_ecc_512(const unsigned char* data512);
