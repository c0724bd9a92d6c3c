// Compute256 and ECC_Monahans_2_3BByte against their stated vectors and the
// definition of the A, B, E and F parities over a pair-exchanged copy.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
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

// Steps of the definition: A and B from the indices of odd-parity bytes, E
// and F from the set bits of the XOR of all bytes, each output byte built
// bit 7 first and complemented.
void Reference256(const uint8_t* d, uint8_t* ecc) {
    unsigned a = 0, b = 0, c = 0, e = 0, f = 0;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned ones = 0;
        for (unsigned k = 0; k < 8; ++k) ones += (d[i] >> k) & 1u;
        if (ones & 1u) {
            a ^= i;
            b ^= 255 - i;
        }
        c ^= d[i];
    }
    for (unsigned k = 0; k < 8; ++k)
        if ((c >> k) & 1u) {
            e ^= k;
            f ^= 7 - k;
        }
    auto bit = [](unsigned v, unsigned k) { return (v >> k) & 1u; };
    unsigned b0 = 0, b1 = 0, b2 = 0;
    for (int k = 7; k >= 4; --k) b0 = b0 << 2 | bit(a, k) << 1 | bit(b, k);
    for (int k = 3; k >= 0; --k) b1 = b1 << 2 | bit(a, k) << 1 | bit(b, k);
    for (int k = 2; k >= 0; --k) b2 = b2 << 2 | bit(e, k) << 1 | bit(f, k);
    b2 <<= 2;
    ecc[0] = static_cast<uint8_t>(~b0);
    ecc[1] = static_cast<uint8_t>(~b1);
    ecc[2] = static_cast<uint8_t>(~b2);
}

std::string Reference(const Bytes& d) {
    uint8_t out[6];
    for (int h = 0; h < 2; ++h) {
        Bytes work(d.begin() + 256 * h, d.begin() + 256 * (h + 1));
        for (size_t i = 0; i < 256; i += 2) std::swap(work[i], work[i + 1]);
        Reference256(work.data(), out + 3 * h);
    }
    return ToHex(out, 6);
}

TEST(AtmelEcc, RandomSectorsMatchTheParityDefinition) {
    std::mt19937 rng(7103);
    for (int n = 0; n < 300; ++n) {
        const Bytes d = Random(rng, 512);
        const Bytes before = d;
        ASSERT_EQ(Code(d), Reference(d)) << "sector " << n;
        ASSERT_EQ(d, before);

        uint8_t got[3], want[3];
        Compute256(d.data(), got);
        Reference256(d.data(), want);
        ASSERT_EQ(ToHex(got, 3), ToHex(want, 3)) << "sector " << n;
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
