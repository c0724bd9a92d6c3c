#include "bbm/ecc/MtkSpareEcc.h"

#include <cstdint>

#include "bbm/ecc/LineParity.h"

namespace {

// The column parities in the order the MTK codes name them: c0 = bits 0 2 4 6,
// c1 = 1 3 5 7, c2 = 0 1 4 5, c3 = 2 3 6 7, c4 = 0-3, c5 = 4-7.
unsigned Column(const ecc::LineColumnParity& p, unsigned n) {
    return n % 2 ? p.ColumnSet(n / 2) : p.ColumnClear(n / 2);
}

// Even (bit clear) or odd (bit set) line parities of index bits 0 .. bits-1,
// bit k of the result holding index bit k's parity.
uint32_t Lines(const ecc::LineColumnParity& p, unsigned bits, bool odd) {
    uint32_t v = 0;
    for (unsigned k = 0; k < bits; ++k) v |= (odd ? p.LineSet(k) : p.LineClear(k)) << k;
    return v;
}

// The three even or odd column parities of the version-2 layouts, inverted,
// as C4 C2 C0 (even) or C5 C3 C1 (odd) from bit 2 down.
unsigned Columns2(const ecc::LineColumnParity& p, bool odd) {
    const unsigned o = odd ? 1 : 0;
    return (Column(p, 4 + o) << 2 | Column(p, 2 + o) << 1 | Column(p, o)) ^ 7u;
}

}  // namespace

void GetECCVal(const unsigned char* sector, unsigned char* code) {
    const ecc::LineColumnParity p = ecc::LineColumnParityOf(sector, 512);
    for (unsigned half = 0; half < 2; ++half) {
        const bool odd = half == 1;
        const uint32_t v =
            Column(p, half) | Column(p, 2 + half) << 1 | Column(p, 4 + half) << 2 | Lines(p, 9, odd) << 3;
        code[2 * half] = static_cast<unsigned char>(v);
        code[2 * half + 1] = static_cast<unsigned char>(v >> 8);
    }
}

void make_ecc_256_ECC2(unsigned char* code, const unsigned char* data) {
    const ecc::LineColumnParity p = ecc::LineColumnParityOf(data, 256);
    const uint32_t e = Lines(p, 8, false) ^ 0xFFu;
    const uint32_t o = Lines(p, 8, true) ^ 0xFFu;
    code[0] = static_cast<unsigned char>(e >> 1);
    code[1] = static_cast<unsigned char>((e & 1u) << 7 | Columns2(p, false) << 4 | o >> 5);
    code[2] = static_cast<unsigned char>((o & 0x1Fu) << 3 | Columns2(p, true));
}

void make_ecc_8_ECC2(unsigned char* code, const unsigned char* data) {
    const ecc::LineColumnParity p = ecc::LineColumnParityOf(data, 8);
    code[0] = static_cast<unsigned char>((Lines(p, 4, false) ^ 0xFu) << 3 | Columns2(p, false));
    code[1] = static_cast<unsigned char>((Lines(p, 4, true) ^ 0xFu) << 3 | Columns2(p, true));
}
