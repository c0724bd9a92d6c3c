#include "bbm/ecc/NandSwEcc.h"

#include "bbm/ecc/LineParity.h"

namespace ecc {

uint32_t NANDCalcSwEcc(const uint8_t* data, size_t n) {
    const LineColumnParity p = LineColumnParityOf(data, n);
    uint32_t set = 0, clear = 0;
    for (unsigned m = 0; m < 3; ++m) {
        set |= p.ColumnSet(m) << m;
        clear |= p.ColumnClear(m) << m;
    }
    for (unsigned k = 0; k < 9; ++k) {
        set |= p.LineSet(k) << (3 + k);
        clear |= p.LineClear(k) << (3 + k);
    }
    return set | clear << 12;
}

void NandSwEccSectorBytes(uint32_t e, uint8_t out[3]) {
    const uint32_t c = ~e;
    out[0] = static_cast<uint8_t>(c);
    out[1] = static_cast<uint8_t>(c >> 8);
    out[2] = static_cast<uint8_t>(c >> 16);
}

void NandSwEccSpareBytes(uint32_t e, uint8_t out[2]) {
    const uint32_t c = ~e;
    out[0] = static_cast<uint8_t>(c);
    out[1] = static_cast<uint8_t>(c >> 12);
}

}  // namespace ecc
