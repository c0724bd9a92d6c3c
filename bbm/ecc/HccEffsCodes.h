// The two checks of the HCC EFFS information page: a CRC over its table
// bytes and a position-weighted checksum that the file system's spare-area
// reader recomputes over the whole main area.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ecc {

// The file system's CRC: the generator x^32 + x^16 + x^12 + x^5 + 1 in a
// 32-bit register, bit 0 of each byte first, the register starting at 1 and
// no final XOR. It is not CRC-32, although it is as wide.
uint32_t HccCrc32(const uint8_t* data, size_t len);

// XOR, over every set bit q of the data (q = 8 x byte index + bit, bit 0 the
// least significant), of ((q + 1) x 0xFFFF) mod 2^32. The reader takes the
// data as whole 32-bit little-endian words, so 1 to 3 trailing bytes do not
// count.
uint32_t HccSpareChecksum(const uint8_t* data, size_t len);

}  // namespace ecc
