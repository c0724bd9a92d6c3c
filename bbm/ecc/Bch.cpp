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
        // Multiplies p by (x + root) in place; k runs downwards so that p[k - 1] still holds its
        // old value when it is used.
        for (size_t k = p.size() - 1; k > 0; --k)
            p[k] = p[k - 1] ^ f.Mul(p[k], root);
        p[0] = f.Mul(p[0], root);
        // Doubling the exponent squares the root: with order 15, i = 1 walks 1, 2, 4, 8 and
        // returns to 1.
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
    m_words = (m_r + 63) / 64;

    // g(x) - x^r, left-aligned like the register.
    std::vector<uint64_t> low(m_words, 0);
    for (unsigned k = 0; k < m_r; ++k)
        if (m_gen[k]) {
            const unsigned pos = m_r - 1 - k;   // bit position from the top
            low[pos / 64] |= uint64_t(1) << (63 - pos % 64);
        }

    // The one-byte slot by shifting each byte through the register bit by
    // bit; each earlier slot is the next one times x^8, one more table step.
    m_table.assign(kStepBytes * 256u * m_words, 0);
    const unsigned last = kStepBytes - 1;
    for (unsigned v = 0; v < 256; ++v) {
        uint64_t* row = &m_table[(last * 256u + v) * m_words];
        for (int b = 7; b >= 0; --b) {
            const bool feedback = (((v >> b) & 1u) != 0) != ((row[0] >> 63) != 0);
            for (unsigned w = 0; w + 1 < m_words; ++w)
                row[w] = row[w] << 1 | row[w + 1] >> 63;
            row[m_words - 1] <<= 1;
            if (feedback)
                for (unsigned w = 0; w < m_words; ++w)
                    row[w] ^= low[w];
        }
    }
    for (unsigned slot = last; slot-- > 0;)
        for (unsigned v = 0; v < 256; ++v) {
            const uint64_t* next = Row(slot + 1, v);
            const uint64_t* step = Row(last, static_cast<unsigned>(next[0] >> 56));
            uint64_t* row = &m_table[(slot * 256u + v) * m_words];
            for (unsigned w = 0; w < m_words; ++w)
                row[w] = (next[w] << 8 | (w + 1 < m_words ? next[w + 1] >> 56 : 0)) ^ step[w];
        }
}

void BchCode::Encode(const uint8_t* data, size_t len, uint8_t* parity, BitOrder order) const
{
    BchRemainder rem(*this);
    rem.Feed(data, len, order);
    rem.Parity(parity, order);
}

namespace {

// Bits of each byte of a word reversed in place.
inline uint64_t ReverseBitsInBytes(uint64_t v)
{
    v = (v & 0xF0F0F0F0F0F0F0F0u) >> 4 | (v & 0x0F0F0F0F0F0F0F0Fu) << 4;
    v = (v & 0xCCCCCCCCCCCCCCCCu) >> 2 | (v & 0x3333333333333333u) << 2;
    v = (v & 0xAAAAAAAAAAAAAAAAu) >> 1 | (v & 0x5555555555555555u) << 1;
    return v;
}

// The register in N words held in locals, so that the compiler keeps it in
// registers: the word count is fixed per code, and a run-time count would
// put it back into memory on every step.
template <unsigned N, bool kLsbFirst>
void FeedRun(uint64_t* state, const uint64_t* table, const uint8_t* p, size_t len)
{
    static_assert(BchCode::kStepBytes == 8, "one register word per step");
    uint64_t reg[N];
    for (unsigned w = 0; w < N; ++w)
        reg[w] = state[w];
    for (; len >= 8; p += 8, len -= 8) {
        // The first byte of the step is the highest-degree one, whatever the
        // host's byte order.
        uint64_t d = 0;
        for (unsigned k = 0; k < 8; ++k)
            d = d << 8 | p[k];
        if (kLsbFirst)
            d = ReverseBitsInBytes(d);
        const uint64_t f = reg[0] ^ d;
        const uint64_t* rows[8];
        for (unsigned k = 0; k < 8; ++k)
            rows[k] = table + (k * 256u + ((f >> (56 - 8 * k)) & 0xFFu)) * N;
        // Paired so that the sums form a tree rather than a chain.
        for (unsigned w = 0; w < N; ++w) {
            const uint64_t next = w + 1 < N ? reg[w + 1] : 0;
            const uint64_t a = (rows[0][w] ^ rows[1][w]) ^ (rows[2][w] ^ rows[3][w]);
            const uint64_t b = (rows[4][w] ^ rows[5][w]) ^ (rows[6][w] ^ rows[7][w]);
            reg[w] = (a ^ b) ^ next;
        }
    }
    const uint64_t* t_last = table + 7 * 256u * N;
    for (; len > 0; ++p, --len) {
        const uint8_t byte = kLsbFirst ? ReverseBits8(*p) : *p;
        const uint64_t* row = t_last + ((reg[0] >> 56) ^ byte) * N;
        for (unsigned w = 0; w < N; ++w) {
            const uint64_t carry = w + 1 < N ? reg[w + 1] >> 56 : 0;
            reg[w] = (reg[w] << 8 | carry) ^ row[w];
        }
    }
    for (unsigned w = 0; w < N; ++w)
        state[w] = reg[w];
}

template <bool kLsbFirst>
void FeedRunOf(unsigned words, uint64_t* state, const uint64_t* table, const uint8_t* p, size_t len)
{
    switch (words) {
    case 1: FeedRun<1, kLsbFirst>(state, table, p, len); break;
    case 2: FeedRun<2, kLsbFirst>(state, table, p, len); break;
    case 3: FeedRun<3, kLsbFirst>(state, table, p, len); break;
    default: FeedRun<4, kLsbFirst>(state, table, p, len); break;
    }
}

} // namespace

void BchRemainder::Reset()
{
    for (uint64_t& w : m_reg)
        w = 0;
}

void BchRemainder::Feed(uint8_t byte)
{
    const unsigned n = m_code.m_words;
    const uint64_t* row = m_code.Row(BchCode::kStepBytes - 1, static_cast<unsigned>((m_reg[0] >> 56) ^ byte));
    for (unsigned w = 0; w + 1 < n; ++w)
        m_reg[w] = (m_reg[w] << 8 | m_reg[w + 1] >> 56) ^ row[w];
    m_reg[n - 1] = (m_reg[n - 1] << 8) ^ row[n - 1];
}

void BchRemainder::Feed(const uint8_t* data, size_t len, BitOrder order)
{
    const uint64_t* table = m_code.m_table.data();
    if (order == BitOrder::MsbFirst)
        FeedRunOf<false>(m_code.m_words, m_reg, table, data, len);
    else
        FeedRunOf<true>(m_code.m_words, m_reg, table, data, len);
}

void BchRemainder::Parity(uint8_t* out, BitOrder order) const
{
    for (unsigned k = 0; k < m_code.ParityBytes(); ++k) {
        const uint8_t b = static_cast<uint8_t>(m_reg[k / 8] >> (56 - 8 * (k % 8)));
        out[k] = order == BitOrder::MsbFirst ? b : ReverseBits8(b);
    }
}

} // namespace ecc
