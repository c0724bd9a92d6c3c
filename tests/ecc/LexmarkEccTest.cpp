// The Lexmark sector code against its stated vectors and a bit-level
// reference, plain and with the 4-byte group reversal the scheme applies.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "EccTestUtil.h"
#include "LexmarkEccReference.h"
#include "bbm/ecc/LexmarkEcc.h"

using namespace ecctest;

namespace {

Bytes Abc() {
    Bytes b(512, 0);
    std::memcpy(b.data(), "abc", 3);
    return b;
}

struct Code {
    unsigned int ecc;
    unsigned char crc;
};

Code Generate(const uint8_t* data, uint32_t flip = 0) {
    Code c{0xDEADBEEF, 0x5C};
    GenerateECCandCRC_512(data, &c.ecc, &c.crc, flip);
    return c;
}

TEST(LexmarkSectorCode, StatedVectors) {
    const struct {
        const char* name;
        Bytes sector;
        uint32_t ecc;
        uint8_t crc;
    } rows[] = {
        {"zeros", Filled(512, 0x00), 0, 0x68},
        {"ones", Filled(512, 0xFF), 0, 0x96},
        // Bits 0..11 and 16..27 both 11: stored 0B 00 0B 00.
        {"abc_then_zeros", Abc(), 0x000B000B, 0x01},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Code c = Generate(r.sector.data());
        EXPECT_EQ(c.ecc, r.ecc);
        EXPECT_EQ(c.crc, r.crc);
        const LexmarkCode ref = LexmarkCodeReference(r.sector.data());
        EXPECT_EQ(ref.ecc, r.ecc);
        EXPECT_EQ(ref.crc, r.crc);
    }
}

// A single bit names its position in P and the complement of it in Q.
TEST(LexmarkSectorCode, EverySingleBitGivesItsPositionAndItsComplement) {
    for (uint32_t q = 0; q < 4096; ++q) {
        Bytes s(512, 0);
        s[q / 8] = static_cast<uint8_t>(1u << (q % 8));
        const Code c = Generate(s.data());
        ASSERT_EQ(c.ecc, (~q & 0xFFFu) << 16 | q) << q;
        ASSERT_EQ(c.crc, LexmarkCodeReference(s.data()).crc) << q;
    }
}

TEST(LexmarkSectorCode, RandomSectorsMatchTheBitLevelDefinition) {
    std::mt19937 rng(222);
    for (int n = 0; n < 300; ++n) {
        // Guard bytes around the sector: the code reads 512 bytes, no more.
        Bytes buf = Random(rng, 514);
        const LexmarkCode want = LexmarkCodeReference(buf.data() + 1);
        buf[0] ^= 0xFF;
        buf[513] ^= 0xFF;
        const Code c = Generate(buf.data() + 1);
        ASSERT_EQ(c.ecc, want.ecc) << "sector " << n;
        ASSERT_EQ(c.crc, want.crc) << "sector " << n;
        ASSERT_EQ(c.ecc & 0xF000F000u, 0u);
    }
}

// Index flip 3 codes the sector as if its 4-byte groups were reversed.
TEST(LexmarkSectorCode, IndexFlipThreeCodesTheGroupReversedSector) {
    std::mt19937 rng(28);
    for (int n = 0; n < 200; ++n) {
        const Bytes s = Random(rng, 512);
        Bytes reversed(512);
        ReverseGroups(s.data(), reversed.data());
        const LexmarkCode want = LexmarkCodeReference(reversed.data());
        const Code c = Generate(s.data(), 3);
        ASSERT_EQ(c.ecc, want.ecc) << "sector " << n;
        ASSERT_EQ(c.crc, want.crc) << "sector " << n;
    }
    // 'a' (bits 0, 5, 6) in byte 0 counts as byte 3: positions 24, 29, 30
    // instead of 0, 5, 6.
    Bytes a(512, 0);
    a[0] = 'a';
    EXPECT_EQ(Generate(a.data()).ecc, 0x0FFC0003u);
    EXPECT_EQ(Generate(a.data(), 3).ecc, 0x0FE4001Bu);
}

}  // namespace
