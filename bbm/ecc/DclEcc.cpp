#include "bbm/ecc/DclEcc.h"

#include "bbm/ecc/LineParity.h"

namespace ecc {

uint32_t DclEccOf(const uint8_t* data, size_t n) {
    const LineColumnParity p = LineColumnParityOf(data, n);
    uint32_t lines = 0;
    for (unsigned k = 0; k < 13; ++k) lines |= p.LineClear(k) << (2 * k) | p.LineSet(k) << (2 * k + 1);
    uint32_t columns = 0;
    for (unsigned m = 0; m < 3; ++m) columns |= p.ColumnClear(m) << (2 * m) | p.ColumnSet(m) << (2 * m + 1);
    return ~(lines << 6 | columns);
}

void DclEccBytes(uint32_t r, uint8_t out[3]) {
    out[0] = static_cast<uint8_t>(r >> 14);
    out[1] = static_cast<uint8_t>(r >> 6);
    out[2] = static_cast<uint8_t>((r & 0x3Fu) << 2 | 0x03u);
}

}  // namespace ecc
