// The 3-byte Hamming code that Atmel NAND controllers keep per 256 bytes,
// and its use by the Monahans relocation-table scheme for 512-byte sectors.
#pragma once

// d[0 .. 255] -> ecc[0 .. 2], every byte complemented (an erased half reads
// FF FF FF): ecc[0] = A7 B7 A6 B6 A5 B5 A4 B4, ecc[1] = A3 B3 .. A0 B0,
// ecc[2] = E2 F2 E1 F1 E0 F0 0 0 (bit 7 first), where Ak / Bk is the parity
// of the bytes whose index has bit k set / clear and Em / Fm that of the bit
// positions with bit m set / clear.
void Compute256(const unsigned char* d, unsigned char* ecc);

// data[0 .. 511] -> ecc[0 .. 5]: Compute256 of each half with the two bytes
// of every pair exchanged (the controller's 16-bit view of a byte stream).
// data is not changed.
void ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc);
