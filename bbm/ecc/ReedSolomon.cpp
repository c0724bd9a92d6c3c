#include "bbm/ecc/ReedSolomon.h"

#include <cassert>

namespace ecc {

namespace {

constexpr unsigned kLaneBits = 16;

// Lane of the register that holds the coefficient of x^k.
inline unsigned LaneWord(unsigned nroots, unsigned k) { return (nroots - 1 - k) / 4; }
inline unsigned LaneShift(unsigned nroots, unsigned k) { return 48 - kLaneBits * ((nroots - 1 - k) % 4); }

// The register in N words held in locals: with a run-time word count the
// compiler would store it back to memory between steps. A step takes the
// top word of lanes as its four feedback symbols at once, so the four table
// rows load in parallel rather than one after the other.
template <unsigned N, class Symbol>
void FeedRun(uint64_t* state, const uint64_t* table, unsigned mask, const Symbol* s, size_t n)
{
    static_assert(RsCode::kStepSymbols == 4, "one word of lanes per step");
    const size_t slot = (size_t(mask) + 1) * N;
    uint64_t reg[N];
    for (unsigned w = 0; w < N; ++w)
        reg[w] = state[w];
    for (; n >= 4; s += 4, n -= 4) {
        const uint64_t* rows[4];
        for (unsigned k = 0; k < 4; ++k) {
            // A symbol wider than the field would index past the table.
            const unsigned f = (static_cast<unsigned>(reg[0] >> (48 - kLaneBits * k)) ^ s[k]) & mask;
            rows[k] = table + k * slot + f * N;
        }
        // Paired so that the sums form a tree rather than a chain.
        for (unsigned w = 0; w < N; ++w) {
            const uint64_t next = w + 1 < N ? reg[w + 1] : 0;
            reg[w] = ((rows[0][w] ^ rows[1][w]) ^ (rows[2][w] ^ rows[3][w])) ^ next;
        }
    }
    const uint64_t* last = table + 3 * slot;
    for (; n > 0; ++s, --n) {
        const unsigned f = (static_cast<unsigned>(reg[0] >> 48) ^ *s) & mask;
        const uint64_t* row = last + f * N;
        for (unsigned w = 0; w < N; ++w) {
            const uint64_t carry = w + 1 < N ? reg[w + 1] >> 48 : 0;
            reg[w] = (reg[w] << kLaneBits | carry) ^ row[w];
        }
    }
    for (unsigned w = 0; w < N; ++w)
        state[w] = reg[w];
}

template <class Symbol>
void FeedRunOf(unsigned words, uint64_t* state, const uint64_t* table, unsigned mask, const Symbol* s, size_t n)
{
    switch (words) {
    case 1: FeedRun<1>(state, table, mask, s, n); break;
    case 2: FeedRun<2>(state, table, mask, s, n); break;
    case 3: FeedRun<3>(state, table, mask, s, n); break;
    case 4: FeedRun<4>(state, table, mask, s, n); break;
    case 5: FeedRun<5>(state, table, mask, s, n); break;
    case 6: FeedRun<6>(state, table, mask, s, n); break;
    case 7: FeedRun<7>(state, table, mask, s, n); break;
    default: FeedRun<8>(state, table, mask, s, n); break;
    }
}

} // namespace

RsCode::RsCode(const GaloisField& field, unsigned first_root, unsigned nroots)
    : m_field(field), m_first_root(first_root), m_nroots(nroots), m_words((nroots + 3) / 4)
{
    assert(nroots >= 1 && nroots <= kMaxRoots);
    m_gen[0] = 1;
    for (unsigned i = 0; i < nroots; ++i) {
        const unsigned root = field.Exp(first_root + i);
        m_gen[i + 1] = 0;
        for (unsigned k = i + 1; k > 0; --k)
            m_gen[k] = m_gen[k - 1] ^ field.Mul(m_gen[k], root);
        m_gen[0] = field.Mul(m_gen[0], root);
    }

    // x^(n + j) mod g(x) for j = 0 .. 3, coefficients x^0 first: g itself
    // without its leading 1, then each times x, reduced.
    unsigned base[kStepSymbols][kMaxRoots];
    for (unsigned k = 0; k < nroots; ++k)
        base[0][k] = m_gen[k];
    for (unsigned j = 1; j < kStepSymbols; ++j) {
        const unsigned top = base[j - 1][nroots - 1];
        for (unsigned k = nroots; k-- > 0;)
            base[j][k] = (k ? base[j - 1][k - 1] : 0) ^ field.Mul(top, m_gen[k]);
    }

    const unsigned rows = field.Order() + 1u;
    m_table.assign(kStepSymbols * rows * m_words, 0);
    for (unsigned slot = 0; slot < kStepSymbols; ++slot) {
        const unsigned* p = base[kStepSymbols - 1 - slot];
        for (unsigned f = 1; f < rows; ++f) {
            uint64_t* row = &m_table[(slot * rows + f) * m_words];
            for (unsigned k = 0; k < nroots; ++k)
                row[LaneWord(nroots, k)] |= uint64_t(field.Mul(f, p[k])) << LaneShift(nroots, k);
        }
    }
}

void RsCode::Encode(const uint16_t* msg, size_t n, uint16_t* parity) const
{
    RsRemainder rem(*this);
    rem.Feed(msg, n);
    rem.Parity(parity);
}

void RsRemainder::Reset()
{
    for (uint64_t& w : m_reg)
        w = 0;
}

void RsRemainder::Feed(unsigned symbol)
{
    const RsCode& c = m_code;
    const unsigned n = c.m_words;
    const unsigned f = (static_cast<unsigned>(m_reg[0] >> 48) ^ symbol) & c.m_field.Order();
    const uint64_t* row = c.Row(RsCode::kStepSymbols - 1, f);
    for (unsigned w = 0; w + 1 < n; ++w)
        m_reg[w] = (m_reg[w] << kLaneBits | m_reg[w + 1] >> 48) ^ row[w];
    m_reg[n - 1] = (m_reg[n - 1] << kLaneBits) ^ row[n - 1];
}

void RsRemainder::Feed(const uint16_t* symbols, size_t n)
{
    FeedRunOf(m_code.m_words, m_reg, m_code.m_table.data(), m_code.m_field.Order(), symbols, n);
}

void RsRemainder::Feed(const uint8_t* symbols, size_t n)
{
    FeedRunOf(m_code.m_words, m_reg, m_code.m_table.data(), m_code.m_field.Order(), symbols, n);
}

void RsRemainder::Parity(uint16_t* out) const
{
    const unsigned n = m_code.m_nroots;
    for (unsigned k = 0; k < n; ++k) {
        const unsigned deg = n - 1 - k;
        out[k] = static_cast<uint16_t>((m_reg[LaneWord(n, deg)] >> LaneShift(n, deg)) & 0xFFFFu);
    }
}

} // namespace ecc
