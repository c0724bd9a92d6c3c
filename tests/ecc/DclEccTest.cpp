// The FlashFX 4.1 software ECC against its stated values and the table
// definition, on fixed and random sectors.
#include <gtest/gtest.h>

#include <random>

#include "DclEccReference.h"
#include "EccTestUtil.h"
#include "bbm/ecc/DclEcc.h"

using namespace ecctest;

namespace {

std::string Stored(const Bytes& d) {
    uint8_t b[3];
    ecc::DclEccBytes(ecc::DclEccOf(d.data(), d.size()), b);
    return ToHex(b, 3);
}

TEST(DclEcc, ErasedAndZeroSectorsGiveAllOnes) {
    for (uint8_t fill : {0x00, 0xFF}) {
        SCOPED_TRACE(fill);
        const Bytes d = Filled(512, fill);
        EXPECT_EQ(ecc::DclEccOf(d.data(), d.size()), 0xFFFFFFFFu);
        EXPECT_EQ(Stored(d), "FF FF FF");
    }
}

TEST(DclEcc, TableRuleGivesTheKnownEntries) {
    // Spot checks of the definition itself: 0x01 has bits 0 (0x55), 2 (0x33),
    // 4 (0x0F) and 6; 0x80 has bits 1, 3, 5 and 6; 0x03 has even parity.
    EXPECT_EQ(dclref::CpEntry(0x00), 0x00);
    EXPECT_EQ(dclref::CpEntry(0x01), 0x55);
    EXPECT_EQ(dclref::CpEntry(0x80), 0x6A);
    EXPECT_EQ(dclref::CpEntry(0x03), 0x03);
}

struct Case {
    const char* name;
    size_t index;
    uint8_t value;
    const char* stored;
};

// One odd byte b at index i: columns give complemented CP of b; the line
// pair k holds the complement of bit k of i in its set half and of its
// inverse in its clear half.
const Case kCases[] = {
    // i = 0: the set halves stay 1, the clear halves become 0.
    {"byte0_01", 0, 0x01, "AA AA AB"},
    {"byte0_80", 0, 0x80, "AA AA 57"},
    // i = 255: every set half of k = 0 .. 7 becomes 0.
    {"byte255_01", 255, 0x01, "55 55 AB"},
    // Index bit 8 is not stored: byte 256 reads as byte 0.
    {"byte256_01", 256, 0x01, "AA AA AB"},
};

TEST(DclEcc, SingleOddBytes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes d(512, 0);
        d[c.index] = c.value;
        EXPECT_EQ(Stored(d), c.stored);
    }
}

TEST(DclEcc, RandomBlocksMatchTheTableDefinition) {
    std::mt19937 rng(4102);
    for (int n = 0; n < 300; ++n) {
        // Mostly sectors, some other lengths up to the 13 index bits kept.
        const size_t len = n % 5 == 4 ? 1 + rng() % 8192 : 512;
        const Bytes d = Random(rng, len);
        ASSERT_EQ(ecc::DclEccOf(d.data(), d.size()), dclref::Code(d.data(), d.size())) << "block " << n;
        uint8_t want[3], got[3];
        const uint32_t r = dclref::Code(d.data(), d.size());
        dclref::Bytes(r, want);
        ecc::DclEccBytes(r, got);
        ASSERT_EQ(ToHex(got, 3), ToHex(want, 3));
    }
}

}  // namespace
