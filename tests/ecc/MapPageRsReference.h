// A plain reference of the map-page Reed-Solomon parity, written symbol by
// symbol from its definition (field arithmetic by shift and add, the
// generator factor by factor, schoolbook long division): for the code test,
// and as the oracle of the scheme tests that check where the parity goes.
#pragma once
#include <cstdint>
#include <vector>

namespace ecctest {

// GF(2^10) with x^10 + x^3 + 1.
inline unsigned Mul10(unsigned a, unsigned b) {
    unsigned r = 0;
    for (; b; b >>= 1) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 0x400) a ^= 0x409;
    }
    return r;
}

inline unsigned Alpha10(unsigned e) {
    unsigned x = 1;
    while (e--) x = Mul10(x, 2);
    return x;
}

// g(x) = (x + alpha^1) ... (x + alpha^8); g[k] is the coefficient of x^k.
inline std::vector<unsigned> MapPageRsGenerator() {
    std::vector<unsigned> g = {1};
    for (unsigned i = 1; i <= 8; ++i) {
        const unsigned a = Alpha10(i);
        std::vector<unsigned> next(g.size() + 1, 0);
        for (size_t k = 0; k < g.size(); ++k) {
            next[k + 1] ^= g[k];
            next[k] ^= Mul10(g[k], a);
        }
        g = next;
    }
    return g;
}

// Long division of x^8 D(x) by g(x) over the 512 bytes at sector, D[0] the
// coefficient of x^519; then R0 + R1 2^10 + ... + R7 2^70 as ten bytes,
// least significant first.
inline std::vector<uint8_t> MapPageRsReference(const uint8_t* sector) {
    const std::vector<unsigned> g = MapPageRsGenerator();
    std::vector<unsigned> w(sector, sector + 512);
    w.resize(520, 0);
    for (size_t i = 0; i < 512; ++i)
        if (const unsigned c = w[i])
            for (size_t j = 0; j <= 8; ++j) w[i + j] ^= Mul10(c, g[8 - j]);
    // w[512] is R7, w[519] R0.
    std::vector<uint8_t> bits;
    for (size_t k = 0; k < 8; ++k)
        for (int b = 0; b < 10; ++b) bits.push_back(static_cast<uint8_t>((w[519 - k] >> b) & 1));
    std::vector<uint8_t> out(10, 0);
    for (size_t t = 0; t < 80; ++t) out[t / 8] = static_cast<uint8_t>(out[t / 8] | bits[t] << (t % 8));
    return out;
}

}  // namespace ecctest
