// Reed-Solomon codes over GF(2^m): the generator with consecutive roots and
// the systematic parity (remainder of m(x) x^n by g(x)), symbol by symbol.
// Forming symbols from bytes and packing the parity is the framing's part.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/ecc/GaloisField.h"

namespace ecc {

class RsCode {
public:
    static constexpr unsigned kMaxRoots = 32;

    // g(x) = (x + alpha^first_root)(x + alpha^(first_root + 1)) ...
    //        (x + alpha^(first_root + nroots - 1)); 1 <= nroots <= kMaxRoots.
    RsCode(const GaloisField& field, unsigned first_root, unsigned nroots);

    const GaloisField& Field() const { return m_field; }
    unsigned FirstRoot() const { return m_first_root; }
    unsigned Roots() const { return m_nroots; }
    // g_k for k = 0 .. Roots(); g_Roots() = 1.
    unsigned Coefficient(unsigned k) const { return m_gen[k]; }

    // parity[0] is the coefficient of x^(nroots - 1).
    void Encode(const uint16_t* msg, size_t n, uint16_t* parity) const;

private:
    friend class RsRemainder;
    const GaloisField& m_field;
    unsigned m_first_root;
    unsigned m_nroots;
    unsigned m_gen[kMaxRoots + 1];
    unsigned m_gen_log[kMaxRoots];   // exponents of g_0 .. g_(n-1); unused where g_k = 0
};

// Running remainder: the first symbol fed is the highest-degree coefficient.
class RsRemainder {
public:
    explicit RsRemainder(const RsCode& code) : m_code(code) { Reset(); }

    void Reset();
    void Feed(unsigned symbol);
    // Roots() symbols, the coefficient of x^(nroots - 1) first.
    void Parity(uint16_t* out) const;

private:
    const RsCode& m_code;
    unsigned m_reg[RsCode::kMaxRoots];   // m_reg[k]: coefficient of x^k
};

} // namespace ecc
