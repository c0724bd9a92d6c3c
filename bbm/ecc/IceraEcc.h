// The codes of the ICERA boot ROM's header-copy pages: the 16-bit
// error-detecting code it keeps per 528-byte slice of a page, and the
// checksum of the header page's fields.
#pragma once
#include <cstdint>

// The code of slice[0 .. 527]: c0 + 2 c1 + 4 c2 + 8 c3 + 16 B, where X is the
// XOR of the 528 bytes, c0 .. c3 the parities of X's bits {0, 1, 5, 6, 7},
// {1, 3, 4, 7}, {0, 1, 2, 4, 6}, {0, 2, 3, 5}, and B the XOR of the indexes of
// the bytes with an odd number of one bits. The boot ROM stores it
// little-endian; 14 bits are used.
uint16_t mphalnand_ECCCalculate(const uint8_t* slice);

// The header checksum over bytes / 4 groups b0 b1 b2 b3: the 32-bit sum of
// b1 * 65536 + b0 * 256 + b2 (b3 takes no part), folded by OR-ing its high
// half into its low half while it exceeds 0xFFFF, then complemented. Stored
// little-endian, its upper two bytes are therefore always 0xFF.
uint32_t CalculateChecksumI4(const uint8_t* data, uint32_t bytes);
