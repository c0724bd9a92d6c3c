// The Pantech system-block Reed-Solomon code against its stated vectors and
// against a symbol-by-symbol long division over a field built here from the
// polynomial alone.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EccTestUtil.h"
#include "bbm/ecc/PantechRs.h"

using namespace ecctest;

namespace {

// GF(2^10) with x^10 + x^3 + 1, shift and add.
unsigned GfMul(unsigned a, unsigned b) {
    unsigned r = 0;
    for (unsigned i = 0; i < 10; ++i)
        if ((b >> i) & 1u) r ^= a << i;
    for (int k = 18; k >= 10; --k)
        if ((r >> k) & 1u) r ^= 0x409u << (k - 10);
    return r;
}

unsigned AlphaPow(unsigned e) {
    unsigned v = 1;
    for (unsigned i = 0; i < e; ++i) v = GfMul(v, 2);
    return v;
}

// g_0 .. g_6 of (x + 1)(x + alpha) .. (x + alpha^5).
std::vector<unsigned> Generator() {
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
Bytes Reference(const Bytes& in) {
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
    const Bytes packed = PackMsbFirst(bits);
    std::copy(packed.begin(), packed.end(), out.begin() + 520);
    return out;
}

Bytes Code(const Bytes& in) {
    Bytes out(528, 0xEE);
    ecc_gen_ecc(in.data(), out.data());
    return out;
}

Bytes Abc() {
    Bytes b(520, 0);
    b[0] = 'a';
    b[1] = 'b';
    b[2] = 'c';
    return b;
}

TEST(PantechRs, GeneratorHasTheStatedCoefficients) {
    const ecc::RsCode& code = PantechRsCode();
    const unsigned exps[6] = {15, 976, 308, 603, 303, 966};  // g_0 .. g_5
    const std::vector<unsigned> g = Generator();
    ASSERT_EQ(code.Roots(), 6u);
    EXPECT_EQ(code.Coefficient(6), 1u);
    for (unsigned k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(code.Coefficient(k), AlphaPow(exps[k]));
        EXPECT_EQ(g[k], AlphaPow(exps[k]));
    }
}

TEST(PantechRs, StatedVectors) {
    const struct {
        const char* name;
        Bytes in;
        const char* code;
        const char* head;  // output bytes 0 .. 3
    } rows[] = {
        {"zeros", Filled(520, 0x00), "00 00 00 00 00 00 00 00", "00 00 00 00"},
        {"ones", Filled(520, 0xFF), "0A DD C5 F4 61 41 F2 CB", "FF FF FF FF"},
        {"abc", Abc(), "01 11 E0 67 4E 64 D1 8B", "00 63 62 61"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes out = Code(r.in);
        EXPECT_EQ(ToHex(out.data() + 520, 8), r.code);
        EXPECT_EQ(ToHex(out.data(), 4), r.head);
        EXPECT_EQ(ToHex(Reference(r.in).data() + 520, 8), r.code);
    }
}

TEST(PantechRs, RandomUnitsMatchTheSymbolBySymbolDivision) {
    std::mt19937 rng(118);
    for (int n = 0; n < 100; ++n) {
        const Bytes in = Random(rng, 520);
        const Bytes out = Code(in);
        ASSERT_EQ(ToHex(out), ToHex(Reference(in))) << "unit " << n;
        ASSERT_EQ(out[520] & 0xF0, 0);
    }
}

// A single bit in each byte and each bit position: catches a wrong group
// reversal or symbol bit order that random data could average out.
TEST(PantechRs, SingleBitsMatchTheReference) {
    for (size_t i = 0; i < 520; i += 37)
        for (unsigned k = 0; k < 8; ++k) {
            Bytes in(520, 0);
            in[i] = static_cast<uint8_t>(1u << k);
            ASSERT_EQ(ToHex(Code(in)), ToHex(Reference(in))) << i << ":" << k;
        }
}

}  // namespace
