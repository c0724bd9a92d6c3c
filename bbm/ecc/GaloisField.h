// Arithmetic in GF(2^m) through exponent and logarithm tables, for the BCH
// and Reed-Solomon codes of the spare-area layouts.
#pragma once
#include <cstdint>
#include <vector>

namespace ecc {

class GaloisField {
public:
    // poly is the primitive polynomial including its x^degree term
    // (x^13 + x^4 + x^3 + x + 1 is 0x201B); 2 <= degree <= 16.
    GaloisField(unsigned degree, uint32_t poly);

    unsigned Degree() const { return m_degree; }
    uint32_t Poly() const { return m_poly; }
    // Size of the multiplicative group, 2^m - 1.
    unsigned Order() const { return m_order; }
    // alpha^e for any e >= 0.
    unsigned Exp(unsigned e) const { return m_exp[e % m_order]; }
    // Exponent of a nonzero element, 0 .. Order() - 1.
    unsigned Log(unsigned x) const { return m_log[x]; }
    unsigned Mul(unsigned a, unsigned b) const
    {
        return (a == 0 || b == 0) ? 0 : m_exp[m_log[a] + m_log[b]];
    }
    // a * alpha^e for a nonzero a and e < Order(); the doubled exponent
    // table makes the sum of two exponents an index without a modulo.
    unsigned MulExp(unsigned a, unsigned e) const { return m_exp[m_log[a] + e]; }

private:
    unsigned m_degree;
    uint32_t m_poly;
    unsigned m_order;
    std::vector<uint16_t> m_exp;   // 2 * Order() entries
    std::vector<uint16_t> m_log;   // 2^m entries; entry 0 unused
};

} // namespace ecc
