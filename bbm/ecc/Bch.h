// Binary BCH codes: the generator built from the minimal polynomials of a
// field, and the systematic parity (remainder of m(x) x^r by g(x)) computed
// four message bytes per step from four 256-row tables built once per code.
//
// The core knows nothing of flash layouts: a framing decides which bytes go
// in, in which bit order, and what happens to the parity (inversion, word
// order, padding, placement).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bbm/ecc/BitOrder.h"
#include "bbm/ecc/GaloisField.h"

namespace ecc {

class BchCode {
public:
    static constexpr unsigned kMaxParityBits = 256;
    static constexpr unsigned kMaxWords = kMaxParityBits / 64;
    // Bytes one table step consumes.
    static constexpr unsigned kStepBytes = 8;

    // The code of length 2^m - 1 over field that corrects t bit errors: g(x)
    // is the product of the distinct minimal polynomials of alpha^1 .. alpha^2t.
    // Its degree r must lie in 8 .. kMaxParityBits.
    BchCode(const GaloisField& field, unsigned t);
    // The same code with its generator multiplied by a further binary factor
    // (coefficients x^0 first, the last one 1): some targets extend the code
    // this way, x + 1 ({1, 1}) for an overall parity bit.
    BchCode(const GaloisField& field, unsigned t, const std::vector<uint8_t>& factor);

    unsigned T() const { return m_t; }
    unsigned ParityBits() const { return m_r; }
    unsigned ParityBytes() const { return (m_r + 7) / 8; }
    // g_0 .. g_r, each 0 or 1 (g_r = 1).
    const std::vector<uint8_t>& Generator() const { return m_gen; }

    // Parity of a whole message in one call (see BchRemainder).
    void Encode(const uint8_t* data, size_t len, uint8_t* parity,
                BitOrder order = BitOrder::MsbFirst) const;

private:
    friend class BchRemainder;
    const uint64_t* Row(unsigned slot, unsigned v) const
    {
        return &m_table[(slot * 256u + v) * m_words];
    }

    unsigned m_t;
    unsigned m_r;
    unsigned m_words;                 // 64-bit words of the register
    std::vector<uint8_t> m_gen;
    // Table slot k (0 .. kStepBytes - 1), row v: v(x) x^(r + 8 (kStepBytes - 1 - k))
    // mod g(x), left-aligned like the register. The last slot is the
    // one-byte step; the others fold the earlier bytes of a step in at once.
    // 16 KB per register word: 32 KB for t = 8 over GF(2^13).
    std::vector<uint64_t> m_table;
};

// Running remainder: message bytes are fed in order, the first bit fed is the
// highest-degree coefficient of m(x).
class BchRemainder {
public:
    explicit BchRemainder(const BchCode& code) : m_code(code) { Reset(); }

    void Reset();
    // Bit 7 of the byte enters first.
    void Feed(uint8_t byte);
    void Feed(const uint8_t* data, size_t len, BitOrder order = BitOrder::MsbFirst);
    // ParityBytes() bytes, the coefficient of x^(r-1) first; with MsbFirst it is
    // bit 7 of out[0], with LsbFirst bit 0. Bits beyond r are 0.
    void Parity(uint8_t* out, BitOrder order = BitOrder::MsbFirst) const;

private:
    const BchCode& m_code;
    // x^(r-1) is bit 63 of m_reg[0]; the bits below x^0 stay 0.
    uint64_t m_reg[BchCode::kMaxWords];
};

} // namespace ecc
