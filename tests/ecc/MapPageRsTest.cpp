// The map-page Reed-Solomon code over GF(2^10): the stated generator and
// erased-sector parity, a symbol-by-symbol long division of the whole
// framing (field arithmetic by shift and add, its own generator), the
// code-word property and the packing of the parity symbols.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EccTestUtil.h"
#include "MapPageRsReference.h"
#include "bbm/ecc/MapPageRs.h"

using namespace ecctest;

namespace {

Bytes Reference(const Bytes& sector) { return MapPageRsReference(sector.data()); }

Bytes Parity(const Bytes& sector) {
    Bytes out(12, 0xA7);
    MapPageRsParity(sector.data(), out.data() + 1);
    EXPECT_EQ(out[0], 0xA7) << "written before the parity";
    EXPECT_EQ(out[11], 0xA7) << "written past the ten bytes";
    return Bytes(out.begin() + 1, out.begin() + 11);
}

TEST(MapPageRs, SharedCodeHasTheStatedGenerator) {
    const unsigned stated[9] = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001};
    const ecc::RsCode& code = MapPageRsCode();
    ASSERT_EQ(code.Roots(), 8u);
    EXPECT_EQ(code.FirstRoot(), 1u);
    EXPECT_EQ(code.Field().Degree(), 10u);
    EXPECT_EQ(code.Field().Poly(), 0x409u);
    const std::vector<unsigned> g = MapPageRsGenerator();
    for (unsigned k = 0; k <= 8; ++k) {
        EXPECT_EQ(code.Coefficient(k), stated[k]) << "g_" << k;
        EXPECT_EQ(g[k], stated[k]) << "reference g_" << k;
    }
}

TEST(MapPageRs, StatedAndPlainVectors) {
    Bytes bad5(512, 0xFF);
    bad5[1] = 0xF3;
    Bytes ramp(512);
    for (size_t i = 0; i < 512; ++i) ramp[i] = static_cast<uint8_t>(i * 7 + 3);
    const struct {
        const char* name;
        Bytes sector;
    } cases[] = {
        {"erased", Bytes(512, 0xFF)},
        {"one_bad_block", bad5},
        {"zeros", Bytes(512, 0x00)},
        {"last_byte_one", Sector({{511, 0x01}})},
        {"first_byte_one", Sector({{0, 0x01}})},
        {"ramp", ramp},
    };
    for (const auto& c : cases) EXPECT_EQ(ToHex(Parity(c.sector)), ToHex(Reference(c.sector))) << c.name;
    EXPECT_EQ(ToHex(Parity(Bytes(512, 0xFF))), "3F 27 56 F5 29 D8 61 D9 9D 14");
    // A message of zeros is a code word of zeros: no inversion.
    EXPECT_EQ(ToHex(Parity(Bytes(512, 0x00))), "00 00 00 00 00 00 00 00 00 00");
}

TEST(MapPageRs, RandomSectorsMatchLongDivision) {
    std::mt19937 rng(1024);
    for (int n = 0; n < 200; ++n) {
        const Bytes s = Random(rng, 512);
        ASSERT_EQ(ToHex(Parity(s)), ToHex(Reference(s))) << "sector " << n;
    }
}

// The message followed by R7 .. R0 is a multiple of g: it vanishes at
// alpha^1 .. alpha^8.
TEST(MapPageRs, MessageThenParityVanishesAtTheRoots) {
    std::mt19937 rng(10);
    for (int n = 0; n < 100; ++n) {
        const Bytes s = Random(rng, 512);
        const Bytes p = Parity(s);
        std::vector<unsigned> c(s.begin(), s.end());
        for (int k = 7; k >= 0; --k) {
            unsigned r = 0;
            for (int b = 0; b < 10; ++b) {
                const int pos = 10 * k + b;
                r |= static_cast<unsigned>((p[static_cast<size_t>(pos / 8)] >> (pos % 8)) & 1) << b;
            }
            c.push_back(r);
        }
        for (unsigned i = 1; i <= 8; ++i) {
            const unsigned a = Alpha10(i);
            unsigned v = 0;
            for (unsigned x : c) v = Mul10(v, a) ^ x;
            ASSERT_EQ(v, 0u) << "sector " << n << " root alpha^" << i;
        }
    }
}

}  // namespace
