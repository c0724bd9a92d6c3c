// EccGen3 and make_ecc_512 against their stated values and the bit-count
// definition of the line and column parities.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "bbm/ecc/EccHamming.h"

using namespace ecctest;

namespace {

std::string Result() { return ToHex(ecc_gen, 3); }

struct Case {
    const char* name;
    Bytes sector;
    const char* gen3;
    const char* gen3_inverted;
    const char* ecc512;
};

const Case kCases[] = {
    {"all_zero", Sector({}), "00 00 00", "FF FF FF", "00 00 00"},
    {"all_ff", Sector({}, 0xFF), "00 00 00", "FF FF FF", "00 00 00"},
    {"byte0_01", Sector({{0, 0x01}}), "55 55 55", "AA AA AA", "5A 55 55"},
    {"byte511_01", Sector({{511, 0x01}}), "AA AA 56", "55 55 A9", "A5 AA 56"},
    {"byte0_80", Sector({{0, 0x80}}), "55 55 A9", "AA AA 56", "5A 55 A9"},
};

TEST(EccHamming, StatedVectors)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EccGen3(c.sector.data(), false);
        EXPECT_EQ(Result(), c.gen3);
        EccGen3(c.sector.data(), true);
        EXPECT_EQ(Result(), c.gen3_inverted);
        make_ecc_512(c.sector.data());
        EXPECT_EQ(Result(), c.ecc512);
    }
}

// LP0 .. LP17 in bits 0 .. 17 and CP0 .. CP5 in bits 18 .. 23, bit by bit.
uint32_t Reference(const Bytes& d)
{
    uint32_t lp[18] = {}, cp[6] = {};
    for (unsigned i = 0; i < 512; ++i)
        for (unsigned j = 0; j < 8; ++j) {
            const unsigned bit = (d[i] >> j) & 1u;
            for (unsigned k = 0; k < 9; ++k)
                lp[2 * k + ((i >> k) & 1u)] ^= bit;
            for (unsigned m = 0; m < 3; ++m)
                cp[2 * m + ((j >> m) & 1u)] ^= bit;
        }
    uint32_t v = 0;
    for (unsigned k = 0; k < 18; ++k) v |= lp[k] << k;
    for (unsigned m = 0; m < 6; ++m) v |= cp[m] << (18 + m);
    return v;
}

std::string Bytes3(uint32_t v)
{
    const uint8_t b[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
    return ToHex(b, 3);
}

TEST(EccHamming, RandomSectorsMatchBitCountDefinition)
{
    std::mt19937 rng(2024);
    for (int n = 0; n < 300; ++n) {
        const Bytes d = Random(rng, 512);
        const uint32_t ref = Reference(d);
        // make_ecc_512 places LP1 LP0 LP3 LP2 in bits 0 .. 3.
        const uint32_t swapped = (ref & ~0x0Fu) | (ref & 0x5u) << 1 | (ref & 0xAu) >> 1;
        EccGen3(d.data(), false);
        ASSERT_EQ(Result(), Bytes3(ref)) << "sector " << n;
        EccGen3(d.data(), true);
        ASSERT_EQ(Result(), Bytes3(~ref)) << "sector " << n;
        make_ecc_512(d.data());
        ASSERT_EQ(Result(), Bytes3(swapped)) << "sector " << n;
    }
}

TEST(EccHamming, SingleBitErrorIsLocatedByTheSyndrome)
{
    // The purpose of the code: a flipped bit at byte i, bit j flips exactly
    // one line parity of each pair and one column parity of each pair, and
    // the set ones spell out i and j.
    std::mt19937 rng(77);
    const Bytes d = Random(rng, 512);
    EccGen3(d.data(), false);
    const uint32_t base = ecc_gen[0] | ecc_gen[1] << 8 | ecc_gen[2] << 16;
    for (int n = 0; n < 64; ++n) {
        const unsigned i = rng() % 512, j = rng() % 8;
        Bytes e = d;
        e[i] ^= static_cast<uint8_t>(1u << j);
        EccGen3(e.data(), false);
        const uint32_t syn = base ^ (ecc_gen[0] | ecc_gen[1] << 8 | ecc_gen[2] << 16);
        unsigned gi = 0, gj = 0;
        for (unsigned k = 0; k < 9; ++k) {
            ASSERT_EQ(((syn >> (2 * k)) ^ (syn >> (2 * k + 1))) & 1u, 1u);
            gi |= ((syn >> (2 * k + 1)) & 1u) << k;
        }
        for (unsigned m = 0; m < 3; ++m) {
            ASSERT_EQ(((syn >> (18 + 2 * m)) ^ (syn >> (19 + 2 * m))) & 1u, 1u);
            gj |= ((syn >> (19 + 2 * m)) & 1u) << m;
        }
        EXPECT_EQ(gi, i);
        EXPECT_EQ(gj, j);
    }
}

} // namespace
