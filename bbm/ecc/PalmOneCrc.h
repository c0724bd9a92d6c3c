// The checksum of the PalmOne bad-block table page. The target's loader runs
// the table-driven CRC-32 of the 0x04C11DB7 generator without the four zero
// bytes that would flush the register: its register starts as the first four
// bytes complemented, and every later byte is shifted in as it comes. That is
// CRC-32/BZIP2 of all bytes but the last four, XOR the last four bytes read
// big-endian.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/ecc/Crc.h"

namespace ecc {

// CRC-32/BZIP2: width 32, generator 0x04C11DB7, register from 0xFFFFFFFF,
// not reflected, final XOR 0xFFFFFFFF.
const Crc& Crc32Bzip2();

// The table page's CRC over len bytes (len of at least 4).
uint32_t PalmOneTableCrc(const uint8_t* data, size_t len);

}  // namespace ecc
