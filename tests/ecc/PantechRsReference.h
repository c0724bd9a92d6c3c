// A plain model of the Pantech system-block code: GF(2^10) by shift and
// add, the generator multiplied out, schoolbook division symbol by symbol
// and the framing spelt out bit by bit. Shared by the code and scheme tests.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/ecc/EccTestUtil.h"

namespace pantechref {

using ecctest::Bytes;

// GF(2^10) with x^10 + x^3 + 1, shift and add.
inline unsigned GfMul(unsigned a, unsigned b) {
    unsigned r = 0;
    for (unsigned i = 0; i < 10; ++i)
        if ((b >> i) & 1u) r ^= a << i;
    for (int k = 18; k >= 10; --k)
        if ((r >> k) & 1u) r ^= 0x409u << (k - 10);
    return r;
}

inline unsigned AlphaPow(unsigned e) {
    unsigned v = 1;
    for (unsigned i = 0; i < e; ++i) v = GfMul(v, 2);
    return v;
}

// g_0 .. g_6 of (x + 1)(x + alpha) .. (x + alpha^5).
inline std::vector<unsigned> Generator() {
    std::vector<unsigned> g = {1};
    for (unsigned i = 0; i < 6; ++i) {
        std::vector<unsigned> next(g.size() + 1, 0);
        for (size_t k = 0; k < g.size(); ++k) {
            next[k + 1] ^= g[k];
            next[k] ^= GfMul(g[k], AlphaPow(i));
        }
        g = next;
    }
    return g;
}

// The whole framing spelt out: reversed 4-byte groups, bit-reversed 10-bit
// symbols, schoolbook division, the 60 remainder bits packed behind four 0s.
inline Bytes Reference(const Bytes& in) {
    Bytes out(528, 0);
    for (size_t i = 0; i < 520; ++i) out[i] = in[(i / 4) * 4 + 3 - i % 4];
    std::vector<unsigned> msg(520 + 6, 0);
    for (size_t i = 0; i < 520; ++i)
        for (unsigned j = 0; j < 8; ++j)
            if ((out[i] >> j) & 1u) msg[i] |= 1u << (9 - j);
    const std::vector<unsigned> g = Generator();
    for (size_t i = 0; i < 520; ++i) {
        const unsigned c = msg[i];
        for (size_t j = 0; j <= 6; ++j) msg[i + j] ^= GfMul(c, g[6 - j]);
    }
    std::vector<uint8_t> bits(4, 0);
    for (size_t k = 0; k < 6; ++k)
        for (unsigned j = 0; j < 10; ++j) bits.push_back(static_cast<uint8_t>((msg[520 + k] >> j) & 1u));
    const Bytes packed = ecctest::PackMsbFirst(bits);
    std::copy(packed.begin(), packed.end(), out.begin() + 520);
    return out;
}

}  // namespace pantechref
