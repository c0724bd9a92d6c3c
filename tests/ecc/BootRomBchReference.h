// A plain reference of the boot ROM's 30-byte BCH parity, written from its
// definition: the generator as the product of (x + alpha^r) over the 240 roots
// in log form, and the remainder by bit-serial division over a 240-bit
// register. For the code test, and as the independent oracle of the scheme
// tests that check where the parity lands.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace ecctest {

// g_0 .. g_240 of the boot-ROM code, each 0 or 1; empty when a coefficient of
// the product does not come out as 0 or 1 (the roots would be wrong).
inline const std::vector<uint8_t>& BootRomGeneratorReference() {
    static const std::vector<uint8_t> g = [] {
        constexpr unsigned kOrder = 32767;
        constexpr unsigned kZero = 0x7FFF;  // log of the zero element
        std::vector<unsigned> exp(kOrder + 1), log(kOrder + 1);
        unsigned v = 1;
        for (unsigned i = 0; i < kOrder; ++i) {
            exp[i] = v;
            v <<= 1;
            if (v & 0x8000u) v ^= 0x8003u;
        }
        exp[kOrder] = 0;
        for (unsigned i = 0; i <= kOrder; ++i) log[exp[i]] = i;
        // The cyclotomic classes of 1 .. 32, each root once.
        std::vector<bool> root(kOrder, false);
        for (unsigned i = 1; i <= 32; ++i)
            for (unsigned c = i, m = 0; m < 15; ++m, c = 2 * c % kOrder) root[c] = true;
        auto mul = [&](unsigned x, unsigned y) { return x == kZero || y == kZero ? kZero : (x + y) % kOrder; };
        auto add = [&](unsigned x, unsigned y) { return log[exp[x] ^ exp[y]]; };
        std::vector<unsigned> p(1, 0);  // log form: the polynomial 1
        for (unsigned r = 1; r < kOrder; ++r) {
            if (!root[r]) continue;
            // p * (x + alpha^r)
            std::vector<unsigned> q(p.size() + 1, kZero);
            for (size_t k = 0; k < p.size(); ++k) {
                q[k + 1] = add(q[k + 1], p[k]);
                q[k] = add(q[k], mul(p[k], r));
            }
            p.swap(q);
        }
        std::vector<uint8_t> bits;
        for (unsigned c : p) {
            if (c != 0 && c != kZero) return std::vector<uint8_t>();
            bits.push_back(c == 0 ? 1 : 0);
        }
        return bits;
    }();
    return g;
}

// parity[0 .. 29] of data[0 .. 2079]: bit k of data[j] is the coefficient of
// x^(16879 - 8j - k), the remainder of m(x) by g(x) is formed one message bit
// at a time, and bit 7 - i of parity[j] is its coefficient of x^(8j + i).
inline std::array<uint8_t, 30> BootRomParityReference(const uint8_t* data) {
    const std::vector<uint8_t>& g = BootRomGeneratorReference();
    // reg[i]: coefficient of x^i of the running remainder.
    std::array<uint8_t, 240> reg{};
    auto step = [&](unsigned in) {
        const unsigned feedback = reg[239] ^ in;
        for (unsigned i = 239; i > 0; --i) reg[i] = static_cast<uint8_t>(reg[i - 1] ^ (feedback & g[i]));
        reg[0] = static_cast<uint8_t>(feedback & g[0]);
    };
    // m(x) x^0 with the x^0 .. x^239 coefficients 0: the message bits enter
    // highest first, and the remainder of x^240 m'(x) is the ROM's.
    for (unsigned j = 0; j < 2080; ++j)
        for (unsigned k = 0; k < 8; ++k) step((data[j] >> k) & 1u);
    std::array<uint8_t, 30> parity{};
    for (unsigned j = 0; j < 30; ++j)
        for (unsigned i = 0; i < 8; ++i) parity[j] = static_cast<uint8_t>(parity[j] | reg[8 * j + i] << (7 - i));
    return parity;
}

}  // namespace ecctest
