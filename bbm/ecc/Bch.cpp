#include "bbm/ecc/Bch.h"

#include <cassert>

namespace ecc {

namespace {

// Minimal polynomial of alpha^i: the product of (x + alpha^c) over the
// cyclotomic class of i. Its coefficients lie in GF(2).
std::vector<uint8_t> MinimalPolynomial(const GaloisField& f, unsigned i,
                                       std::vector<bool>& used)
{
    std::vector<unsigned> p(1, 1);   // coefficients in the field, x^0 first
    unsigned c = i;
    do {
        used[c] = true;
        const unsigned root = f.Exp(c);
        p.push_back(0);
        for (size_t k = p.size() - 1; k > 0; --k)
            p[k] = p[k - 1] ^ f.Mul(p[k], root);
        p[0] = f.Mul(p[0], root);
        c = (2u * c) % f.Order();
    } while (c != i);

    std::vector<uint8_t> bits(p.size());
    for (size_t k = 0; k < p.size(); ++k) {
        assert(p[k] <= 1);
        bits[k] = static_cast<uint8_t>(p[k]);
    }
    return bits;
}

std::vector<uint8_t> MultiplyGf2(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::vector<uint8_t> out(a.size() + b.size() - 1, 0);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i])
            for (size_t j = 0; j < b.size(); ++j)
                out[i + j] ^= b[j];
    return out;
}

} // namespace

BchCode::BchCode(const GaloisField& field, unsigned t) : BchCode(field, t, std::vector<uint8_t>(1, 1)) {}

BchCode::BchCode(const GaloisField& field, unsigned t, const std::vector<uint8_t>& factor)
    : m_t(t), m_gen(factor)
{
    assert(!factor.empty() && factor.back() == 1);
    std::vector<bool> used(field.Order(), false);
    for (unsigned i = 1; i < 2 * t; i += 2)
        if (!used[i % field.Order()])
            m_gen = MultiplyGf2(m_gen, MinimalPolynomial(field, i % field.Order(), used));

    m_r = static_cast<unsigned>(m_gen.size() - 1);
    assert(m_r >= 8 && m_r <= kMaxParityBits);
    m_words = (m_r + 31) / 32;

    // g(x) - x^r, left-aligned like the register.
    std::vector<uint32_t> low(m_words, 0);
    for (unsigned k = 0; k < m_r; ++k)
        if (m_gen[k]) {
            const unsigned pos = m_r - 1 - k;   // bit position from the top
            low[pos / 32] |= 0x80000000u >> (pos % 32);
        }

    m_table.assign(256u * m_words, 0);
    for (unsigned v = 0; v < 256; ++v) {
        uint32_t* row = &m_table[v * m_words];
        for (int b = 7; b >= 0; --b) {
            const bool feedback = (((v >> b) & 1u) != 0) != ((row[0] >> 31) != 0);
            for (unsigned w = 0; w + 1 < m_words; ++w)
                row[w] = row[w] << 1 | row[w + 1] >> 31;
            row[m_words - 1] <<= 1;
            if (feedback)
                for (unsigned w = 0; w < m_words; ++w)
                    row[w] ^= low[w];
        }
    }
}

void BchCode::Encode(const uint8_t* data, size_t len, uint8_t* parity, BitOrder order) const
{
    BchRemainder rem(*this);
    rem.Feed(data, len, order);
    rem.Parity(parity, order);
}

void BchRemainder::Reset()
{
    for (uint32_t& w : m_reg)
        w = 0;
}

void BchRemainder::Feed(uint8_t byte)
{
    const unsigned n = m_code.m_words;
    const uint32_t* row = &m_code.m_table[((m_reg[0] >> 24) ^ byte) * n];
    for (unsigned w = 0; w + 1 < n; ++w)
        m_reg[w] = (m_reg[w] << 8 | m_reg[w + 1] >> 24) ^ row[w];
    m_reg[n - 1] = (m_reg[n - 1] << 8) ^ row[n - 1];
}

void BchRemainder::Feed(const uint8_t* data, size_t len, BitOrder order)
{
    if (order == BitOrder::MsbFirst)
        for (size_t i = 0; i < len; ++i)
            Feed(data[i]);
    else
        for (size_t i = 0; i < len; ++i)
            Feed(ReverseBits8(data[i]));
}

void BchRemainder::Parity(uint8_t* out, BitOrder order) const
{
    for (unsigned k = 0; k < m_code.ParityBytes(); ++k) {
        const uint8_t b = static_cast<uint8_t>(m_reg[k / 4] >> (24 - 8 * (k % 4)));
        out[k] = order == BitOrder::MsbFirst ? b : ReverseBits8(b);
    }
}

} // namespace ecc
