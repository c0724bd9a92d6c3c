/*
 * Gathers the line and column parities of a block in one pass.
 */
#include "bbm/ecc/LineParity.h"

namespace ecc {

LineColumnParity LineColumnParityOf(const uint8_t* data, size_t len)
{
    LineColumnParity p{0, 0};
    for (size_t i = 0; i < len; ++i) {
        const uint8_t b = data[i];
        p.column ^= b;
        // The bits of an even-parity byte cancel in every line parity.
        if (Parity8(b))
            p.index_xor ^= static_cast<uint32_t>(i);
    }
    return p;
}

} // namespace ecc
