// The PIA and ADI sector codes against their stated values, against values
// worked out by hand from the parity definitions (single bits whose byte
// and bit numbers tell the two orders apart), and against the bit-by-bit
// reference of those definitions that the scheme tests use, on random
// sectors.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "bbm/ecc/EccHamming.h"
#include "bbm/ecc/GbbmSectorEcc.h"
#include "tests/gbbm/GbbmExpect.h"

using namespace ecctest;

namespace {

std::string Pia(const Bytes& d) {
    uint8_t e[4];
    ecc::PiaSectorCode(d.data(), e);
    return ToHex(e, 4);
}

std::string Adi(const Bytes& d) {
    uint8_t f[3];
    ecc::AdiSectorCode(d.data(), f);
    return ToHex(f, 3);
}

struct Case {
    const char* name;
    Bytes sector;
    const char* pia;
    const char* adi;
};

// Byte 5 = 0 0000 0101, bit 2: LP1 LP2 LP5 LP6 LP8 .. LP16 (even), CP0 CP3 CP4.
// Byte 300 = 1 0010 1100, bit 7: LP0 LP2 LP5 LP7 LP8 LP11 LP12 LP14 LP17, CP1 CP3 CP5.
const Case kCases[] = {
    {"all zero", Sector({}), "FF FF FF F0", "FF FF FF"},
    {"all FF", Sector({}, 0xFF), "FF FF FF F0", "FF FF FF"},
    {"byte 0 bit 0", Sector({{0, 0x01}}), "AA AA AA A0", "AA AA AA"},
    {"byte 5 bit 2", Sector({{5, 0x04}}), "99 AA 9A A0", "AA 6A 66"},
    {"byte 300 bit 7", Sector({{300, 0x80}}), "5A A6 55 A0", "99 56 69"},
    {"two bits: P even again", Sector({{5, 0x04}, {300, 0x80}}), "3C F3 30 F0", "CC C3 F0"},
};

TEST(GbbmSectorEcc, StatedAndWorkedVectors) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pia(c.sector), c.pia);
        EXPECT_EQ(Adi(c.sector), c.adi);
    }
}

TEST(GbbmSectorEcc, RandomSectorsMatchTheDefinitions) {
    std::mt19937 rng(36);
    for (int n = 0; n < 300; ++n) {
        const Bytes d = Random(rng, 512);
        const Bytes pia = gbbmtest::RefPiaCode(d.data());
        const Bytes adi = gbbmtest::RefAdiCode(d.data());
        ASSERT_EQ(Pia(d), ToHex(pia)) << "sector " << n;
        ASSERT_EQ(Adi(d), ToHex(adi)) << "sector " << n;
        // The first three PIA bytes are the inverted EccGen3 code.
        EccGen3(d.data(), true);
        ASSERT_EQ(Pia(d).substr(0, 8), ToHex(ecc_gen, 3)) << "sector " << n;
    }
}

}  // namespace
