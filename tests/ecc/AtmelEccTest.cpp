// Compute256 and ECC_Monahans_2_3BByte against their stated vectors and the
// definition of the A, B, E and F parities over a pair-exchanged copy.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "MonahansEccReference.h"
#include "bbm/ecc/AtmelEcc.h"

using namespace ecctest;

namespace {

std::string Code(const Bytes& sector) {
    unsigned char ecc[6];
    ECC_Monahans_2_3BByte(sector.data(), ecc);
    return ToHex(ecc, 6);
}

TEST(AtmelEcc, StatedVectors) {
    const struct {
        const char* name;
        Bytes sector;
        const char* ecc;
    } cases[] = {
        {"zero", Sector({}), "FF FF FF FF FF FF"},
        {"ff", Sector({}, 0xFF), "FF FF FF FF FF FF"},
        {"byte0_01", Sector({{0, 0x01}}), "AA A9 AB FF FF FF"},
        {"byte1_01", Sector({{1, 0x01}}), "AA AA AB FF FF FF"},
        {"byte0_80", Sector({{0, 0x80}}), "AA A9 57 FF FF FF"},
        {"byte256_01", Sector({{256, 0x01}}), "FF FF FF AA A9 AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Code(c.sector), c.ecc);
    }
}

std::string Reference(const Bytes& d) {
    const std::array<uint8_t, 6> r = Atmel2x3ByteReference(d.data());
    return ToHex(r.data(), r.size());
}

TEST(AtmelEcc, RandomSectorsMatchTheParityDefinition) {
    std::mt19937 rng(7103);
    for (int n = 0; n < 300; ++n) {
        const Bytes d = Random(rng, 512);
        const Bytes before = d;
        ASSERT_EQ(Code(d), Reference(d)) << "sector " << n;
        ASSERT_EQ(d, before);

        uint8_t got[3];
        Compute256(d.data(), got);
        const std::array<uint8_t, 3> want = Atmel256Reference(d.data());
        ASSERT_EQ(ToHex(got, 3), ToHex(want.data(), 3)) << "sector " << n;
    }
}

TEST(AtmelEcc, SingleBitsAtEveryPositionMatchTheDefinition) {
    for (unsigned a = 0; a < 4096; ++a) {
        Bytes d(512, 0);
        d[a / 8] = static_cast<uint8_t>(1u << (a % 8));
        ASSERT_EQ(Code(d), Reference(d)) << "bit " << a;
    }
}

}  // namespace
