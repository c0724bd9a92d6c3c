#include "bbm/ecc/GaloisField.h"

#include <cassert>

namespace ecc {

GaloisField::GaloisField(unsigned degree, uint32_t poly)
    : m_degree(degree), m_poly(poly), m_order((1u << degree) - 1u),
      m_exp(2u * m_order), m_log(m_order + 1u, 0)
{
    assert(degree >= 2 && degree <= 16 && (poly >> degree) == 1u);
    unsigned x = 1;
    for (unsigned i = 0; i < m_order; ++i) {
        // A polynomial that is not primitive returns to 1 early; the tables
        // would then describe no field at all.
        assert(i == 0 || x != 1);
        m_exp[i] = static_cast<uint16_t>(x);
        m_exp[i + m_order] = static_cast<uint16_t>(x);
        m_log[x] = static_cast<uint16_t>(i);
        x <<= 1;
        if (x >> degree)
            x ^= poly;
    }
    assert(x == 1);
}

} // namespace ecc
