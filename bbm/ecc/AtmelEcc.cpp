#include "bbm/ecc/AtmelEcc.h"

#include <cstdint>

#include "bbm/ecc/LineParity.h"

namespace {

// index_flip 1 reads d[i] at index i ^ 1: the pair exchange without a copy.
void HalfCode(const unsigned char* d, uint32_t index_flip, unsigned char* ecc) {
    const ecc::LineColumnParity p = ecc::LineColumnParityOf(d, 256, 0xFF, index_flip);
    unsigned lines = 0;  // Ak in bit 2k + 1, Bk in bit 2k
    for (unsigned k = 0; k < 8; ++k) lines |= (p.LineSet(k) << 1 | p.LineClear(k)) << (2 * k);
    unsigned columns = 0;  // Em in bit 2m + 3, Fm in bit 2m + 2
    for (unsigned m = 0; m < 3; ++m) columns |= (p.ColumnSet(m) << 1 | p.ColumnClear(m)) << (2 * m + 2);
    ecc[0] = static_cast<unsigned char>(~(lines >> 8));
    ecc[1] = static_cast<unsigned char>(~lines);
    ecc[2] = static_cast<unsigned char>(~columns);
}

}  // namespace

void Compute256(const unsigned char* d, unsigned char* ecc) { HalfCode(d, 0, ecc); }

void ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc) {
    HalfCode(data, 1, ecc);
    HalfCode(data + 256, 1, ecc + 3);
}
