// The BCM5892 software ECC against fixed sectors worked out from its bit
// rules and against the bit-by-bit reference on random data.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "NandSwEccReference.h"
#include "bbm/ecc/NandSwEcc.h"

using namespace ecctest;

namespace {

struct Case {
    const char* name;
    Bytes data;
    uint32_t e;
    const char* sector;  // stored sector bytes
    const char* spare;   // the two bytes of the spare form
};

// A lone odd byte b at index i: the column bits of b, and one line bit of
// every pair: bit 3 + k when bit k of i is set, else bit 15 + k.
const Case kCases[] = {
    {"zeros", Filled(512, 0x00), 0, "FF FF FF", "FF FF"},
    {"erased", Filled(512, 0xFF), 0, "FF FF FF", "FF FF"},
    // d0 of byte 0: bits 12, 13, 14 and every clear-half line bit 15 .. 23.
    {"byte0_bit0", Sector({{0, 0x01}}), 0x00FFF000, "FF 0F 00", "FF 00"},
    // d7 of byte 511: bits 0, 1, 2 and every set-half line bit 3 .. 11.
    {"byte511_bit7", Sector({{511, 0x80}}), 0x00000FFF, "00 F0 FF", "00 FF"},
    // d1 of byte 0x155 (bits 0, 2, 4, 6, 8 set): column bits 0, 13, 14;
    // line bits 3, 5, 7, 9, 11 and 16, 18, 20, 22.
    {"byte155_bit1", Sector({{0x155, 0x02}}), 0x00556AA9, "56 95 AA", "56 A9"},
    // An even byte leaves the line bits alone; in 0x03 d0 and d1 cancel in
    // bits 13 and 14, leaving bit 0 (d1) and bit 12 (d0).
    {"byte9_even", Sector({{9, 0x03}}), 0x00001001, "FE EF FF", "FE FE"},
};

TEST(NandSwEcc, FixedSectors) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const uint32_t e = ecc::NANDCalcSwEcc(c.data.data(), c.data.size());
        EXPECT_EQ(e, c.e);
        EXPECT_EQ(swref::Code(c.data.data(), c.data.size()), c.e);
        uint8_t s[3], p[2];
        ecc::NandSwEccSectorBytes(e, s);
        ecc::NandSwEccSpareBytes(e, p);
        EXPECT_EQ(ToHex(s, 3), c.sector);
        EXPECT_EQ(ToHex(p, 2), c.spare);
    }
}

TEST(NandSwEcc, RandomSectorsMatchTheBitRules) {
    std::mt19937 rng(5892);
    for (int n = 0; n < 400; ++n) {
        // Sectors, and shorter blocks now and then.
        const size_t len = n % 7 == 6 ? 1 + rng() % 512 : 512;
        const Bytes d = Random(rng, len);
        const uint32_t want = swref::Code(d.data(), d.size());
        ASSERT_EQ(ecc::NANDCalcSwEcc(d.data(), d.size()), want) << "block " << n;
        uint8_t got3[3], want3[3], got2[2], want2[2];
        ecc::NandSwEccSectorBytes(want, got3);
        swref::SectorBytes(want, want3);
        ecc::NandSwEccSpareBytes(want, got2);
        swref::SpareBytes(want, want2);
        ASSERT_EQ(ToHex(got3, 3), ToHex(want3, 3));
        ASSERT_EQ(ToHex(got2, 2), ToHex(want2, 2));
    }
}

TEST(NandSwEcc, SingleBitFlipsGiveDistinctSyndromes) {
    // What the controller corrects with: a flip of bit k of byte i changes E
    // by the address 8i + k in the set half and its complement in the clear
    // half.
    std::mt19937 rng(33);
    const Bytes base = Random(rng, 512);
    const uint32_t e0 = ecc::NANDCalcSwEcc(base.data(), base.size());
    for (uint32_t q : {0u, 1u, 7u, 8u, 1000u, 4095u}) {
        Bytes d = base;
        d[q / 8] = static_cast<uint8_t>(d[q / 8] ^ (1u << (q % 8)));
        const uint32_t syn = ecc::NANDCalcSwEcc(d.data(), d.size()) ^ e0;
        EXPECT_EQ(syn & 0xFFFu, q) << q;
        EXPECT_EQ(syn >> 12, ~q & 0xFFFu) << q;
    }
}

}  // namespace
