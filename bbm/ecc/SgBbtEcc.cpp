#include "bbm/ecc/SgBbtEcc.h"

#include "bbm/ecc/LineParity.h"

namespace {

// Bits 1 .. 10 and 13, the bits that the check bit 15 covers.
constexpr unsigned kCheckedBits = 0x27FEu;

}  // namespace

uint16_t SgBbtEcc256(const uint8_t* data) {
    const ecc::LineColumnParity p = ecc::LineColumnParityOf(data, 256);
    unsigned v = 0;
    for (unsigned m = 0; m < 3; ++m) v |= p.ColumnSet(m) << m;
    for (unsigned k = 0; k < 8; ++k) v |= p.LineSet(k) << (3 + k);
    v |= p.ColumnClear(0) << 12;
    v |= p.ColumnClear(1) << 13;
    const unsigned checked = v & kCheckedBits;
    v |= (ecc::Parity8(static_cast<uint8_t>(checked)) ^ ecc::Parity8(static_cast<uint8_t>(checked >> 8))) << 15;
    return static_cast<uint16_t>(v);
}

void NAND_m_Ecc1Calculate(const uint8_t* data, uint8_t* output, uint32_t length) {
    for (uint32_t m = 0; m < length / 256; ++m) {
        const uint16_t v = SgBbtEcc256(data + 256 * m);
        output[2 * m] = static_cast<uint8_t>(v);
        output[2 * m + 1] = static_cast<uint8_t>(v >> 8);
    }
}
