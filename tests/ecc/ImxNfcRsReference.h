// A plain reference of the i.MX NFC Reed-Solomon code over GF(2^9), written
// from its definition (symbols of nine bits, long division by the generator,
// inverted little-endian packing): for the code test, and as the independent
// oracle of the scheme tests that check the parity in table pages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ecctest {

// GF(2^9) with x^9 + x^4 + 1, multiplication by shift and add.
inline unsigned ImxRsMul(unsigned a, unsigned b) {
    unsigned r = 0;
    for (; b; b >>= 1) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 0x200) a ^= 0x211;
    }
    return r;
}

inline unsigned ImxRsAlpha(unsigned e) {
    unsigned x = 1;
    while (e--) x = ImxRsMul(x, 2);
    return x;
}

// Message symbols: inverted bytes as one little-endian bit stream, nine bits
// a symbol; the last symbol takes bits from the byte after the message when
// full is set.
inline std::vector<unsigned> ImxRsSymbols(const std::vector<uint8_t>& sector, bool full) {
    std::vector<uint8_t> bits;
    for (size_t i = 0; i < 520; ++i)
        for (int k = 0; k < 8; ++k) bits.push_back(static_cast<uint8_t>((~sector[i] >> k) & 1));
    std::vector<unsigned> s(462, 0);
    for (size_t j = 0; j < 462; ++j)
        for (size_t k = 0; k < 9; ++k) {
            const size_t pos = 9 * j + k;
            if (pos < 4152 || full) s[j] |= static_cast<unsigned>(bits[pos]) << k;
        }
    return s;
}

inline std::vector<unsigned> ImxRsGenerator() {
    const unsigned logs[8] = {36, 427, 227, 130, 112, 121, 209, 400};
    std::vector<unsigned> g(9, 1);
    for (int k = 0; k < 8; ++k) g[static_cast<size_t>(k)] = ImxRsAlpha(logs[k]);
    return g;
}

// The nine parity bytes of sector[0 .. 518] (520 bytes given): long division
// of m(x) x^8 by g(x), then the 72-bit packing, inverted. With full, the last
// symbol takes its high bits from sector[519].
inline std::vector<uint8_t> ImxNfcRsReference(const std::vector<uint8_t>& sector, bool full) {
    const std::vector<unsigned> g = ImxRsGenerator();
    std::vector<unsigned> w = ImxRsSymbols(sector, full);
    const size_t n = w.size();
    w.resize(n + 8, 0);
    for (size_t i = 0; i < n; ++i)
        if (const unsigned q = w[i])
            for (size_t j = 0; j <= 8; ++j) w[i + j] ^= ImxRsMul(q, g[8 - j]);
    // q_7 = w[n], ..., q_0 = w[n + 7]; P = q_7 + q_6 2^9 + ...
    std::vector<uint8_t> pbits;
    for (size_t k = 0; k < 8; ++k)
        for (int b = 0; b < 9; ++b) pbits.push_back(static_cast<uint8_t>((w[n + k] >> b) & 1));
    std::vector<uint8_t> out(9, 0);
    for (size_t t = 0; t < 9; ++t) {
        for (int b = 0; b < 8; ++b) out[t] |= static_cast<uint8_t>(pbits[8 * t + static_cast<size_t>(b)] << b);
        out[t] = static_cast<uint8_t>(~out[t]);
    }
    return out;
}

}  // namespace ecctest
