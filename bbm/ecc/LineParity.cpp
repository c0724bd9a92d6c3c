#include "bbm/ecc/LineParity.h"

namespace ecc {

LineColumnParity LineColumnParityOf(const uint8_t* data, size_t len, uint8_t bit_mask, uint32_t index_flip)
{
    LineColumnParity p{0, 0};
    for (size_t i = 0; i < len; ++i) {
        const uint8_t b = static_cast<uint8_t>(data[i] & bit_mask);
        p.column ^= b;
        if (Parity8(b))
            p.index_xor ^= static_cast<uint32_t>(i);
    }
    // XOR of (i ^ f) over the odd-parity bytes: f enters once per such byte,
    // so it stays only when their number is odd.
    if (p.Total())
        p.index_xor ^= index_flip;
    return p;
}

} // namespace ecc
