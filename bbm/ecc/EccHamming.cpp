/*
 * Reduces a sector to one 24-bit parity word and stores one of two packings of it, low byte first,
 * in a shared global, so calls must not overlap.
 */
#include "bbm/ecc/EccHamming.h"

#include <cstdint>

#include "bbm/ecc/LineParity.h"

unsigned char ecc_gen[3];

namespace ecc {

uint32_t SectorLineColumnCode(const unsigned char* data512)
{
    const ecc::LineColumnParity p = ecc::LineColumnParityOf(data512, 512);
    uint32_t code = 0;
    // An odd-parity byte at index 5 alone sets bits 1, 2 and 5 for k = 0 .. 2.
    for (unsigned k = 0; k < 9; ++k)
        code |= p.LineClear(k) << (2 * k) | p.LineSet(k) << (2 * k + 1);
    for (unsigned m = 0; m < 3; ++m)
        code |= p.ColumnClear(m) << (18 + 2 * m) | p.ColumnSet(m) << (19 + 2 * m);
    return code;
}

} // namespace ecc

namespace {

void StoreCode(uint32_t code)
{
    ecc_gen[0] = static_cast<unsigned char>(code);
    ecc_gen[1] = static_cast<unsigned char>(code >> 8);
    ecc_gen[2] = static_cast<unsigned char>(code >> 16);
}

} // namespace

int EccGen3(const unsigned char* data512, bool invert)
{
    const uint32_t code = ecc::SectorLineColumnCode(data512);
    StoreCode(invert ? ~code : code);
    return 0;
}

void make_ecc_512(const unsigned char* data512)
{
    const uint32_t code = ecc::SectorLineColumnCode(data512);
    // Swaps each clear/set pair in the low nibble: 0xD becomes 0xE.
    StoreCode((code & ~0x0Fu) | (code & 0x05u) << 1 | (code & 0x0Au) >> 1);
}
