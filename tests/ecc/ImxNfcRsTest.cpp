// The i.MX NFC Reed-Solomon code over GF(2^9): stated values, a plain
// long-division reference of the whole framing, the code-word property and
// the two ways of ending the message.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "ImxNfcRsReference.h"
#include "bbm/ecc/ImxNfcRs.h"

using namespace ecctest;

namespace {

// Gives calc_ecc a 16-byte spare area and returns bytes 7 to 15, where it puts the parity. The
// 0xA7 fill exposes writes to the seven bytes before it.
Bytes CalcEcc(const Bytes& sector)
{
    Bytes spare(16, 0xA7);
    EXPECT_EQ(calc_ecc(sector.data(), spare.data()), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(spare[static_cast<size_t>(i)], 0xA7) << "spare byte " << i << " touched";
    return Bytes(spare.begin() + 7, spare.end());
}

// Places the sector offset bytes into a larger buffer and passes the same offset on. The 0x33
// prefix differs from the sectors tested at 1056, so code that ignored the offset would give
// another parity. The tenth output byte is a guard and is cut off before the return.
Bytes Imx35(const Bytes& sector, int offset = 0)
{
    Bytes padded(static_cast<size_t>(offset), 0x33);
    padded.insert(padded.end(), sector.begin(), sector.begin() + 520);
    Bytes out(10, 0xA7);
    ComputeNFC_ECC_IMX35(padded.data(), out.data(), offset);
    EXPECT_EQ(out[9], 0xA7) << "written past the nine bytes";
    out.resize(9);
    return out;
}

// 520 bytes: the 519 message bytes and the byte after them.
Bytes Sector(uint8_t fill, uint8_t after = 0xFF)
{
    Bytes b(520, fill);
    b[519] = after;
    return b;
}

TEST(ImxNfcRs, StatedVectors)
{
    Bytes ramp(520);
    for (size_t i = 0; i < 520; ++i) ramp[i] = static_cast<uint8_t>(i);
    // The ramp would leave 519 mod 256 = 7 here, and ComputeNFC_ECC_IMX35 reads the low six bits.
    // 0xFF inverts to zeros, so one stated parity serves both functions.
    ramp[519] = 0xFF;
    Bytes first_zero = Sector(0xFF);
    first_zero[0] = 0x00;
    const struct { const char* name; Bytes sector; const char* parity; } cases[] = {
        {"erased", Sector(0xFF), "FF FF FF FF FF FF FF FF FF"},
        {"zeros", Sector(0x00), "0F BD B0 78 C0 40 41 B5 28"},
        {"ramp", ramp, "95 D4 BF 58 FD DE B5 03 41"},
        {"byte0_zero", first_zero, "7A 8C 93 AA 03 1D 63 60 6E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToHex(CalcEcc(c.sector)), c.parity);
        EXPECT_EQ(ToHex(Imx35(c.sector)), c.parity);
        EXPECT_EQ(ToHex(Imx35(c.sector, 1056)), c.parity);
    }
}

TEST(ImxNfcRs, ByteAfterMessage)
{
    std::mt19937 rng(71);
    const Bytes base = Random(rng, 520);
    for (unsigned after : {0x00u, 0x01u, 0x3Fu, 0x40u, 0xC0u, 0xFEu, 0xFFu}) {
        Bytes s = base;
        s[519] = static_cast<uint8_t>(after);
        Bytes ff = base;
        ff[519] = 0xFF;
        // calc_ecc discards it; ComputeNFC_ECC_IMX35 takes its bits 0..5.
        EXPECT_EQ(ToHex(CalcEcc(s)), ToHex(CalcEcc(ff))) << after;
        EXPECT_EQ(ToHex(Imx35(s)), ToHex(ImxNfcRsReference(s, true))) << after;
        // 462 symbols of nine bits need 4158 bits and 519 bytes give 4152, hence the six extra
        // bits. 0x3F and 0xFF both invert to six zeros, which matches calc_ecc. Other values
        // change the last symbol alone, and that always changes the remainder, so the inequality
        // holds for any base sector.
        if ((after & 0x3F) == 0x3F)
            EXPECT_EQ(ToHex(Imx35(s)), ToHex(CalcEcc(ff))) << after;
        else
            EXPECT_NE(ToHex(Imx35(s)), ToHex(CalcEcc(ff))) << after;
    }
}

TEST(ImxNfcRs, RandomSectorsMatchLongDivision)
{
    std::mt19937 rng(9001);
    for (int n = 0; n < 300; ++n) {
        // Byte 519 is random as well, so the reference must run with full false for calc_ecc and
        // true for ComputeNFC_ECC_IMX35.
        const Bytes s = Random(rng, 520);
        ASSERT_EQ(ToHex(CalcEcc(s)), ToHex(ImxNfcRsReference(s, false))) << "sector " << n;
        ASSERT_EQ(ToHex(Imx35(s)), ToHex(ImxNfcRsReference(s, true))) << "sector " << n;
    }
}

TEST(ImxNfcRs, MessageThenParityVanishesAtTheRoots)
{
    std::mt19937 rng(64);
    for (int n = 0; n < 200; ++n) {
        const Bytes s = Random(rng, 520);
        const Bytes p = CalcEcc(s);
        // Undo the packing: un-invert, read q_7 .. q_0 from the 72-bit value.
        std::vector<unsigned> c = ImxRsSymbols(s, false);
        for (size_t k = 0; k < 8; ++k) {
            unsigned q = 0;
            for (size_t b = 0; b < 9; ++b) {
                // Symbols straddle bytes: k = 1, b = 0 gives position 9, which is bit 1 of p[1].
                const size_t pos = 9 * k + b;
                q |= static_cast<unsigned>((~p[pos / 8] >> (pos % 8)) & 1) << b;
            }
            c.push_back(q);
        }
        for (unsigned i = 1; i <= 8; ++i) {
            const unsigned a = ImxRsAlpha(i);
            unsigned v = 0;
            // Horner evaluation, highest power first: the first message symbol belongs to x^469
            // and the last parity symbol, q_0, to x^0. This check does not use ImxRsGenerator, so
            // it also tests the roots independently of the listed logarithms.
            for (unsigned x : c) v = ImxRsMul(v, a) ^ x;
            ASSERT_EQ(v, 0u) << "sector " << n << " root alpha^" << i;
        }
    }
}

TEST(ImxNfcRs, SharedCodeHasTheStatedGenerator)
{
    const ecc::RsCode& code = ImxNfcRsCode();
    const std::vector<unsigned> g = ImxRsGenerator();
    // Stops here on a mismatch, because the loop below reads nine coefficients, g_0 to g_8.
    ASSERT_EQ(code.Roots(), 8u);
    EXPECT_EQ(code.FirstRoot(), 1u);
    for (unsigned k = 0; k <= 8; ++k) EXPECT_EQ(code.Coefficient(k), g[k]) << "g_" << k;
}

// q[0] holds q_7 and fills the lowest bits. Its top bit is bit 8 of the 72, so it clears bit 0 of
// the second byte (FE); the top bit of q[7] is bit 7 * 9 + 8 = 71 and clears bit 7 of the last
// byte (7F).
TEST(ImxNfcRs, PackingIsInvertedLittleEndian)
{
    const struct { const char* name; uint16_t q[8]; const char* out; } cases[] = {
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0}, "FF FF FF FF FF FF FF FF FF"},
        {"q7_lowest_bit", {1, 0, 0, 0, 0, 0, 0, 0}, "FE FF FF FF FF FF FF FF FF"},
        {"q7_top_bit", {0x100, 0, 0, 0, 0, 0, 0, 0}, "FF FE FF FF FF FF FF FF FF"},
        {"q0_top_bit", {0, 0, 0, 0, 0, 0, 0, 0x100}, "FF FF FF FF FF FF FF FF 7F"},
        {"all_ones", {0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF, 0x1FF}, "00 00 00 00 00 00 00 00 00"},
    };
    for (const auto& c : cases) {
        Bytes out(9);
        calc_spare(c.q, out.data());
        EXPECT_EQ(ToHex(out), c.out) << c.name;
    }
}

} // namespace
