// Reed-Solomon codes over GF(2^m): the generator with consecutive roots and
// the systematic parity (remainder of m(x) x^n by g(x)), four symbols per
// step through tables of the products of every field element with
// x^(n + j) mod g(x), built once per code. Forming symbols from bytes and
// packing the parity is the framing's part.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bbm/ecc/GaloisField.h"

namespace ecc {

class RsCode {
public:
    static constexpr unsigned kMaxRoots = 32;
    // The register holds four 16-bit symbol lanes per 64-bit word.
    static constexpr unsigned kMaxWords = kMaxRoots / 4;
    // Symbols one table step consumes: one word of lanes.
    static constexpr unsigned kStepSymbols = 4;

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
    const uint64_t* Row(unsigned slot, unsigned f) const
    {
        return &m_table[(slot * (m_field.Order() + 1u) + f) * m_words];
    }

    const GaloisField& m_field;
    unsigned m_first_root;
    unsigned m_nroots;
    unsigned m_words;
    unsigned m_gen[kMaxRoots + 1];
    // Slot k (0 .. kStepSymbols - 1), row f for every f of the field: the
    // coefficients of f x^(n + kStepSymbols - 1 - k) mod g(x) in the lanes of
    // the register, which is what the k-th feedback symbol f of a step adds.
    // The last slot (f g_(n-1) .. f g_0) is the one-symbol step. 4 x 2^m rows
    // of (n + 3) / 4 words: 32 KB for GF(2^9) and eight roots.
    std::vector<uint64_t> m_table;
};

// Running remainder: the first symbol fed is the highest-degree coefficient.
class RsRemainder {
public:
    explicit RsRemainder(const RsCode& code) : m_code(code) { Reset(); }

    void Reset();
    void Feed(unsigned symbol);
    // n symbols in order, as n calls of Feed(symbol).
    void Feed(const uint16_t* symbols, size_t n);
    void Feed(const uint8_t* symbols, size_t n);
    // Roots() symbols, the coefficient of x^(nroots - 1) first.
    void Parity(uint16_t* out) const;

private:
    const RsCode& m_code;
    // The coefficient of x^(nroots - 1) in bits 48 .. 63 of m_reg[0], the
    // lower ones in the next lanes down; lanes below x^0 stay 0.
    uint64_t m_reg[RsCode::kMaxWords];
};

} // namespace ecc
