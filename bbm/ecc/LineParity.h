// Line and column parities of a block of bytes: the common ground of the
// single-error-correcting Hamming codes that controllers keep per 512-byte
// sector. Line parities group bytes by a bit of their index, column parities
// group bit positions by a bit of their number (0 = least significant).
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/ecc/BitOrder.h"

namespace ecc {

struct LineColumnParity {
    uint32_t index_xor;   // XOR of the indices of the bytes with odd parity
    uint8_t column;       // XOR of all bytes

    unsigned Total() const { return Parity8(column); }
    // XOR of the bits of the bytes whose index has bit k set / clear.
    unsigned LineSet(unsigned k) const { return (index_xor >> k) & 1u; }
    unsigned LineClear(unsigned k) const { return LineSet(k) ^ Total(); }
    // XOR of the bits whose position has bit m (0 .. 2) set / clear.
    unsigned ColumnSet(unsigned m) const { return Parity8(column & kColumns[m]); }
    unsigned ColumnClear(unsigned m) const { return Parity8(static_cast<uint8_t>(column & ~kColumns[m])); }

    static constexpr uint8_t kColumns[3] = {0xAA, 0xCC, 0xF0};
};

// Parities of the bits that bit_mask selects in every byte (0x55 / 0xAA
// split a sector by the parity of the bit position), with byte i counted at
// index i ^ index_flip (1: a 16-bit bus that carries the bytes of each word
// in the other order).
LineColumnParity LineColumnParityOf(const uint8_t* data, size_t len, uint8_t bit_mask = 0xFF,
                                    uint32_t index_flip = 0);

} // namespace ecc
