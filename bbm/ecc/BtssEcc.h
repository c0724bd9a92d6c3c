// The codes of the BTSS boot area's information pages: a 13-byte BCH parity
// per 512-byte sector and a CRC-16 over each page's fields. The boot loader
// reads the sector as a plain bit stream (bit 7 of byte 0 first) with no
// inversion, unlike the i.MX controller framings of the same BCH code.
#pragma once
#include <cstddef>
#include <cstdint>

// BCH t = 8 over GF(2^13) (x^13 + x^4 + x^3 + x + 1) of sector[0 .. 511]:
// the remainder of data(x) x^104, bit 7 of sector[0] the highest
// coefficient, into out[0 .. 12], the coefficient of x^103 in bit 7 of
// out[0]. An erased sector does not give an erased parity.
void BtssSectorBch(const uint8_t* sector, uint8_t* out13);

// CRC-16, polynomial 0x8005, register starting at 0x4F4E, bit 7 of each byte
// first, no reflection, no final inversion ("123456789" gives 0x2771).
uint16_t BtssCrc16(const uint8_t* data, size_t len);
