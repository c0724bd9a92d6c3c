/*
 * Packs line and column parities into two inverted codes and stores them in the sector they cover.
 * ImxNfcHammingPlace writes only behind the 515 bytes it reads, so storing one code cannot alter
 * the input of the other.
 */
#include "bbm/ecc/ImxNfcHamming.h"

#include "bbm/ecc/LineParity.h"

void parity_code(unsigned char byte, unsigned long bits[9])
{
    bits[8] = 0;
    for (unsigned j = 0; j < 8; ++j) {
        bits[j] = (byte >> j) & 1u;
        bits[8] ^= bits[j];
    }
}

uint32_t make_ecc_512byte(const unsigned char* data)
{
    const ecc::LineColumnParity p = ecc::LineColumnParityOf(data, 512);
    uint32_t e = 0;
    // Index bits 1 to 8 come first; the pair for index bit 0 goes on top, at bits 22 and 23.
    for (unsigned k = 0; k < 8; ++k)
        e |= p.LineClear(k + 1) << (2 * k) | p.LineSet(k + 1) << (2 * k + 1);
    for (unsigned m = 0; m < 3; ++m)
        e |= p.ColumnClear(m) << (16 + 2 * m) | p.ColumnSet(m) << (17 + 2 * m);
    e |= p.LineClear(0) << 22 | p.LineSet(0) << 23;
    return ~e & 0xFFFFFFu;
}

uint32_t make_ecc_3byte(const unsigned char* data)
{
    const ecc::LineColumnParity p = ecc::LineColumnParityOf(data, 3);
    // Two index bits are enough for the offsets 0 to 2.
    uint32_t f = p.LineClear(1) | p.LineSet(1) << 1;
    for (unsigned m = 0; m < 3; ++m)
        f |= p.ColumnClear(m) << (2 + 2 * m) | p.ColumnSet(m) << (3 + 2 * m);
    f |= p.LineClear(0) << 8 | p.LineSet(0) << 9;
    return ~f & 0x3FFu;
}

void ImxNfcHammingPlace(unsigned char* sector528)
{
    const uint32_t e = make_ecc_512byte(sector528);
    const uint32_t f = make_ecc_3byte(sector528 + 512);
    sector528[518] = static_cast<unsigned char>(e);
    sector528[519] = static_cast<unsigned char>(e >> 8);
    sector528[520] = static_cast<unsigned char>(e >> 16);
    sector528[521] = static_cast<unsigned char>(f);
    // F has ten bits, so the upper six bits of this byte are 0.
    sector528[522] = static_cast<unsigned char>(f >> 8);
}
