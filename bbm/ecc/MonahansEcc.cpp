#include "bbm/ecc/MonahansEcc.h"

#include "bbm/ecc/LineParity.h"

namespace {

// Address bits 1 and 2 are bits 1 and 2 of the bit position, bits 3 .. 11
// bits 0 .. 8 of the byte index; bit 0, the parity s, is that of the bit
// position: the even positions for s = 0, the odd ones for s = 1.
uint64_t HalfCode(const unsigned char* data, unsigned s, uint32_t index_flip) {
    const ecc::LineColumnParity p = ecc::LineColumnParityOf(data, 512, s ? 0xAA : 0x55, index_flip);
    uint64_t v = 0;
    for (unsigned j = 1; j <= 11; ++j) {
        const unsigned clear = j <= 2 ? p.ColumnClear(j) : p.LineClear(j - 3);
        const unsigned set = j <= 2 ? p.ColumnSet(j) : p.LineSet(j - 3);
        v |= static_cast<uint64_t>(clear) << (2 * (j - 1) + s);
        v |= static_cast<uint64_t>(set) << (22 + 2 * (j - 1) + s);
    }
    return v;
}

}  // namespace

void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char word_size) {
    const uint32_t flip = word_size == 2 ? 1u : 0u;
    const uint64_t v = HalfCode(data, 0, flip) | HalfCode(data, 1, flip);
    for (unsigned q = 0; q < 6; ++q) ecc[q] = static_cast<unsigned char>(v >> (8 * q));
}
