// The code the Lexmark RBA scheme keeps for the sector of its header and
// list pages that carries the fields: a 32-bit Hamming word and a CRC byte
// over 512 bytes.
#pragma once
#include <cstdint>

// Over data[0 .. 511], the data bit i (0 = least significant) of byte n at
// position q = 8 n + i: *ecc holds in bits 0 .. 11 the parities Pt of the
// bits whose q has bit t set and in bits 16 .. 27 the parities Qt of those
// whose q has bit t clear (bits 12 .. 15 and 28 .. 31 are 0); *crc is the
// low byte of CRC-16/MCRF4XX. With index_flip f (below 512) the sector is
// taken as byte i ^ f at place i: the scheme codes its sectors with f = 3,
// the bytes of every 4-byte group reversed.
void GenerateECCandCRC_512(const unsigned char* data, unsigned int* ecc, unsigned char* crc, uint32_t index_flip = 0);
