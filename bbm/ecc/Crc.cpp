/*
 * Computes a CRC a byte at a time from a table built once in the constructor, for either shift
 * direction. Update takes and returns a right-aligned register, so its result can be passed back
 * in to continue a message; Final is applied once at the end.
 */
#include "bbm/ecc/Crc.h"

#include <cassert>

namespace ecc {

namespace {

uint32_t Reflect(uint32_t v, unsigned width)
{
    uint32_t r = 0;
    for (unsigned i = 0; i < width; ++i)
        if (v >> i & 1u)
            r |= 1u << (width - 1 - i);
    return r;
}

} // namespace

Crc::Crc(const Params& p) : m_p(p)
{
    assert(p.width >= 8 && p.width <= 32);
    // Shifting a 32-bit value by 32 is undefined, so width 32 gets its mask directly.
    m_mask = p.width == 32 ? 0xFFFFFFFFu : (1u << p.width) - 1u;
    if (p.reflected) {
        // With width 16, 0x1021 becomes 0x8408.
        const uint32_t poly = Reflect(p.poly, p.width);
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t r = v;
            for (int b = 0; b < 8; ++b)
                r = (r & 1u) ? (r >> 1) ^ poly : r >> 1;
            m_table[v] = r;
        }
    } else {
        // Kept left-aligned in 32 bits so that every width shares one loop.
        const uint32_t poly = p.poly << (32 - p.width);
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t r = v << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) ? (r << 1) ^ poly : r << 1;
            m_table[v] = r;
        }
    }
}

uint32_t Crc::Update(uint32_t reg, const uint8_t* data, size_t len) const
{
    if (m_p.reflected) {
        for (size_t i = 0; i < len; ++i)
            reg = (reg >> 8) ^ m_table[(reg ^ data[i]) & 0xFFu];
        return reg & m_mask;
    }
    // Matches the left-aligned table; the bits below the register stay zero until the shift back.
    uint32_t r = reg << (32 - m_p.width);
    for (size_t i = 0; i < len; ++i)
        r = (r << 8) ^ m_table[(r >> 24) ^ data[i]];
    return r >> (32 - m_p.width);
}

} // namespace ecc
