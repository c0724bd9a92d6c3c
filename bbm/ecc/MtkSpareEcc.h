// The sector codes of the MTK spare layouts: framings of the line and column
// parities (LineParity) that MTK boot ROMs and flash file systems check on
// the pages a scheme generates.
#pragma once

// Version-1 code of a 512-byte sector, 4 bytes: the even half (column
// parities c0 c2 c4 in bits 0-2, line parities e0-e8 of the byte index in
// bits 3-11) as a 12-bit little-endian value, then the odd half (c1 c3 c5,
// o0-o8) the same way. An all-even sector gives 00 00 00 00.
void GetECCVal(const unsigned char* sector, unsigned char* code);

// Version-2 code of 256 bytes, 3 bytes, every parity inverted (an all-even
// area gives ones): byte 0 = 0 E7..E1, byte 1 = E0 C4 C2 C0 0 O7 O6 O5,
// byte 2 = O4..O0 C5 C3 C1 (bit 7 first). 256 bytes 0x00 give 7F F7 FF.
void make_ecc_256_ECC2(unsigned char* code, const unsigned char* data);

// Version-2 code of 8 bytes, 2 bytes, inverted as above: byte 0 = 0 E3..E0
// C4 C2 C0, byte 1 = 0 O3..O0 C5 C3 C1. O3 covers no byte and is always 1.
void make_ecc_8_ECC2(unsigned char* code, const unsigned char* data);
