// Bit order of a byte stream entering or leaving a code: the controllers and
// boot ROMs this library serves disagree on whether bit 7 or bit 0 of a byte
// is the first (highest-degree) bit.
#pragma once
#include <cstdint>

namespace ecc {

enum class BitOrder { MsbFirst, LsbFirst };

inline uint8_t ReverseBits8(uint8_t b)
{
    b = static_cast<uint8_t>((b & 0xF0u) >> 4 | (b & 0x0Fu) << 4);
    b = static_cast<uint8_t>((b & 0xCCu) >> 2 | (b & 0x33u) << 2);
    b = static_cast<uint8_t>((b & 0xAAu) >> 1 | (b & 0x55u) << 1);
    return b;
}

// Parity (XOR of the eight bits); 0x6996 is the 16-entry nibble-parity table.
inline unsigned Parity8(uint8_t b)
{
    return (0x6996u >> ((b ^ (b >> 4)) & 0x0Fu)) & 1u;
}

} // namespace ecc
