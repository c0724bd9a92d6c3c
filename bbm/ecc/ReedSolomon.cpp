/*
 * Expands the generator from its consecutive roots and divides messages by it one symbol at a
 * time. The constructor also stores the logarithms of the coefficients, which spares Feed a lookup
 * per multiplication; Encode chains feeding and reading for a whole message.
 */
#include "bbm/ecc/ReedSolomon.h"

#include <cassert>

namespace ecc {

RsCode::RsCode(const GaloisField& field, unsigned first_root, unsigned nroots)
    : m_field(field), m_first_root(first_root), m_nroots(nroots)
{
    assert(nroots >= 1 && nroots <= kMaxRoots);
    m_gen[0] = 1;
    for (unsigned i = 0; i < nroots; ++i) {
        const unsigned root = field.Exp(first_root + i);
        m_gen[i + 1] = 0;
        // Descending k reads m_gen[k - 1] before this pass overwrites it.
        for (unsigned k = i + 1; k > 0; --k)
            m_gen[k] = m_gen[k - 1] ^ field.Mul(m_gen[k], root);
        m_gen[0] = field.Mul(m_gen[0], root);
    }
    // Zero has no logarithm; the 0 stored for it is not used, as Feed tests m_gen first.
    for (unsigned k = 0; k < nroots; ++k)
        m_gen_log[k] = m_gen[k] ? field.Log(m_gen[k]) : 0;
}

void RsCode::Encode(const uint16_t* msg, size_t n, uint16_t* parity) const
{
    RsRemainder rem(*this);
    for (size_t i = 0; i < n; ++i)
        rem.Feed(msg[i]);
    rem.Parity(parity);
}

void RsRemainder::Reset()
{
    for (unsigned& q : m_reg)
        q = 0;
}

void RsRemainder::Feed(unsigned symbol)
{
    const RsCode& c = m_code;
    const unsigned top = c.m_nroots - 1;
    // A symbol wider than the field would index past the tables.
    const unsigned f = (symbol ^ m_reg[top]) & c.m_field.Order();
    // MulExp needs a nonzero factor, so zero feedback becomes a plain shift.
    if (f == 0) {
        for (unsigned k = top; k > 0; --k)
            m_reg[k] = m_reg[k - 1];
        m_reg[0] = 0;
        return;
    }
    for (unsigned k = top; k > 0; --k)
        m_reg[k] = m_reg[k - 1] ^ (c.m_gen[k] ? c.m_field.MulExp(f, c.m_gen_log[k]) : 0);
    m_reg[0] = c.m_gen[0] ? c.m_field.MulExp(f, c.m_gen_log[0]) : 0;
}

void RsRemainder::Parity(uint16_t* out) const
{
    const unsigned n = m_code.m_nroots;
    // The register holds x^0 first, the output the highest degree first.
    for (unsigned k = 0; k < n; ++k)
        out[k] = static_cast<uint16_t>(m_reg[n - 1 - k]);
}

} // namespace ecc
