// The boot ROM's 30-byte BCH parity against its stated vectors, a generator
// built independently from the roots and a bit-serial division.
#include <gtest/gtest.h>

#include <random>

#include "BootRomBchReference.h"
#include "EccTestUtil.h"
#include "bbm/ecc/BootRomBch.h"

using namespace ecctest;

namespace {

constexpr size_t kData = 2080;

std::string Parity(const Bytes& data) {
    uint8_t out[32];
    std::fill(out, out + 32, 0x5C);
    CalBootRomEcc(data.data(), out);
    EXPECT_EQ(out[30], 0x5C) << "written past the parity";
    EXPECT_EQ(out[31], 0x5C) << "written past the parity";
    return ToHex(out, 30);
}

std::string Reference(const Bytes& data) {
    const std::array<uint8_t, 30> p = BootRomParityReference(data.data());
    return ToHex(p.data(), p.size());
}

Bytes OneBit(size_t byte, unsigned bit) {
    Bytes b(kData, 0);
    b[byte] = static_cast<uint8_t>(1u << bit);
    return b;
}

TEST(BootRomBch, GeneratorHasDegree240And139Ones) {
    const std::vector<uint8_t>& g = BootRomGeneratorReference();
    ASSERT_EQ(g.size(), 241u) << "a coefficient of the root product was not 0 or 1";
    size_t ones = 0;
    for (uint8_t b : g) ones += b;
    EXPECT_EQ(ones, 139u);
    EXPECT_EQ(g[240], 1);
    EXPECT_EQ(std::vector<uint8_t>(g.begin(), g.begin() + 8), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 1, 0}));
    // The core's generator from the minimal polynomials is the same.
    EXPECT_EQ(BootRomBchCode().Generator(), g);
    EXPECT_EQ(BootRomBchCode().T(), 16u);
    EXPECT_EQ(BootRomBchCode().ParityBytes(), 30u);
}

TEST(BootRomBch, StatedVectors) {
    const struct {
        const char* name;
        Bytes data;
        const char* parity;  // its first bytes
    } rows[] = {
        {"zeros", Filled(kData, 0x00),
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        // m(x) = x^240: g(x) without its x^240 term.
        {"bit_7_of_the_last_byte", OneBit(kData - 1, 7), "82 EE"},
        // m(x) = x^16879.
        {"bit_0_of_the_first_byte", OneBit(0, 0),
         "00 55 0B AE 78 36 A7 5C 39 F8 C5 A7 94 29 B7 FD 80 E0 1D 57 27 ED D6 AE 04 31 E1 ED E9 F3"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string want = ToHex(Hex(r.parity));
        EXPECT_EQ(Parity(r.data).substr(0, want.size()), want);
        EXPECT_EQ(Reference(r.data).substr(0, want.size()), want);
    }
}

// The whole g(x) - x^240 read back from the parity of x^240.
TEST(BootRomBch, ParityOfX240IsTheGeneratorBelowItsTop) {
    const std::vector<uint8_t>& g = BootRomGeneratorReference();
    ASSERT_EQ(g.size(), 241u);
    uint8_t p[30];
    CalBootRomEcc(OneBit(kData - 1, 7).data(), p);
    for (unsigned i = 0; i < 240; ++i) ASSERT_EQ((p[i / 8] >> (7 - i % 8)) & 1u, g[i]) << "x^" << i;
}

TEST(BootRomBch, RandomPagesMatchTheBitSerialDivision) {
    std::mt19937 rng(225);
    for (int n = 0; n < 12; ++n) {
        // Guard bytes around the data: the code reads 2,080 bytes, no more.
        Bytes buf = Random(rng, kData + 2);
        const Bytes data(buf.begin() + 1, buf.end() - 1);
        const std::string want = Reference(data);
        buf[0] ^= 0xFF;
        buf[kData + 1] ^= 0xFF;
        uint8_t p[30];
        CalBootRomEcc(buf.data() + 1, p);
        ASSERT_EQ(ToHex(p, 30), want) << "page " << n;
    }
    // Pages of one set bit near both ends and in the middle.
    for (size_t at : {0u, 1u, 1039u, 2078u, 2079u})
        for (unsigned k : {0u, 3u, 7u}) ASSERT_EQ(Parity(OneBit(at, k)), Reference(OneBit(at, k))) << at << ":" << k;
}

// Data bits (bit 0 of each byte first) then the parity from x^239 down form
// a multiple of g(x).
TEST(BootRomBch, DataThenParityIsACodeWord) {
    const std::vector<uint8_t>& g = BootRomGeneratorReference();
    std::mt19937 rng(7106);
    for (int n = 0; n < 4; ++n) {
        const Bytes d = Random(rng, kData);
        uint8_t p[30];
        CalBootRomEcc(d.data(), p);
        std::vector<uint8_t> bits = BitsOf(d, false);
        for (unsigned i = 240; i-- > 0;) bits.push_back(static_cast<uint8_t>((p[i / 8] >> (7 - i % 8)) & 1u));
        ASSERT_TRUE(DividesBy(bits, g)) << "page " << n;
    }
}

TEST(BootRomBch, ParityIsLinear) {
    std::mt19937 rng(16);
    for (int n = 0; n < 8; ++n) {
        const Bytes a = Random(rng, kData), b = Random(rng, kData);
        Bytes x(kData);
        for (size_t i = 0; i < kData; ++i) x[i] = static_cast<uint8_t>(a[i] ^ b[i]);
        uint8_t pa[30], pb[30], px[30];
        CalBootRomEcc(a.data(), pa);
        CalBootRomEcc(b.data(), pb);
        CalBootRomEcc(x.data(), px);
        for (size_t j = 0; j < 30; ++j) ASSERT_EQ(px[j], pa[j] ^ pb[j]) << "byte " << j;
    }
}

}  // namespace
