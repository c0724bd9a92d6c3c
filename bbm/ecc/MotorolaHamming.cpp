#include "bbm/ecc/MotorolaHamming.h"

#include "bbm/ecc/LineParity.h"

namespace ecc {

void ECC_Hamming_3BYTE(const unsigned char* data, unsigned char* out, unsigned char width) {
    const LineColumnParity p = LineColumnParityOf(data, 512, 0xFF, width == 2 ? 1u : 0u);
    // Position bits 0 .. 2 are the bit within the byte, bits 3 .. 11 the
    // (flipped) byte index.
    unsigned set = 0, clear = 0;
    for (unsigned t = 0; t < 12; ++t) {
        set |= (t < 3 ? p.ColumnSet(t) : p.LineSet(t - 3)) << t;
        clear |= (t < 3 ? p.ColumnClear(t) : p.LineClear(t - 3)) << t;
    }
    out[0] = static_cast<unsigned char>(clear);
    out[1] = static_cast<unsigned char>(set);
    out[2] = static_cast<unsigned char>((clear >> 8) | (set >> 8) << 4);
}

}  // namespace ecc
