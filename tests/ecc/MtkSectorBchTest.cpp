// The 528-byte sector format and its 4-bit BCH code against the stated
// vectors and a bit-serial long division by the stated generator.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "MtkSectorBchReference.h"
#include "bbm/ecc/MtkSectorBch.h"

using namespace ecctest;

namespace {

const char* const kGenerator = MtkSectorGenerator();

Bytes ReferenceParity(const Bytes& sector) { return MtkSectorParityReference(sector.data()); }

Bytes Bytes520To526(const Bytes& s) { return Bytes(s.begin() + 520, s.begin() + 527); }

TEST(MtkSectorBch, GeneratorIsTheStatedOne) {
    EXPECT_EQ(mtkv310::SectorCode().ParityBits(), 52u);
    EXPECT_EQ(mtkv310::SectorCode().Generator(), PolyFromHex(kGenerator));
}

TEST(MtkSectorBch, StatedVectors) {
    struct Row {
        const char* name;
        size_t byte;
        int bit;             // -1: no bit set
        const char* parity;  // bytes 520-526, high nibble of 526 as filled
    };
    const Row rows[] = {
        {"zeros", 0, -1, "00 00 00 00 00 00 A0"},
        {"bit 0 of byte 0, the highest message coefficient", 0, 0, "2E E9 E9 94 B3 1F AE"},
        {"bit 7 of byte 519, x^52 mod g", 519, 7, "A2 C4 20 5C 1D 56 AD"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The parity bytes start as garbage and the untouched bits as a pattern.
        Bytes s(528, 0);
        if (r.bit >= 0) s[r.byte] = static_cast<uint8_t>(1u << r.bit);
        for (size_t k = 520; k < 526; ++k) s[k] = 0x5A;
        s[526] = 0xA5;
        s[527] = 0x3C;
        const Bytes before = s;
        make_ecc_512_4bit_v31(s.data());
        EXPECT_EQ(ToHex(Bytes520To526(s)), ToHex(Hex(r.parity)));
        EXPECT_EQ(ToHex(Bytes520To526(s)), ToHex(ReferenceParity(before)));
        EXPECT_EQ(s[527], 0x3C);
        EXPECT_EQ(Bytes(s.begin(), s.begin() + 520), Bytes(before.begin(), before.begin() + 520));
    }
}

TEST(MtkSectorBch, RandomSectorsMatchTheDivisionAndLeaveTheTailAlone) {
    std::mt19937 rng(310);
    for (int n = 0; n < 40; ++n) {
        Bytes s = Random(rng, 528);
        const Bytes before = s;
        make_ecc_512_4bit_v31(s.data());
        ASSERT_EQ(ToHex(Bytes520To526(s)), ToHex(ReferenceParity(before))) << "sector " << n;
        ASSERT_EQ(s[526] & 0xF0, before[526] & 0xF0);
        ASSERT_EQ(s[527], before[527]);
        // A codeword: data, FDM and parity bits together divide by g.
        Bytes code(s.begin(), s.begin() + 527);
        std::vector<uint8_t> bits = BitsOf(code, false);
        bits.resize(bits.size() - 4);
        ASSERT_TRUE(DividesBy(bits, PolyFromHex(kGenerator)));
    }
}

TEST(MtkSectorFormat, SpareBytesFollowTheirSector) {
    const uint32_t main = 2048, page = 2112;
    Bytes src(page);
    for (uint32_t k = 0; k < page; ++k) src[k] = static_cast<uint8_t>(k * 7 + k / 256);
    Bytes dst(page + 4, 0xEE);
    mtkv310::ConvertToSectors(dst.data(), src.data(), main, page);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bytes(dst.begin() + 528 * i, dst.begin() + 528 * i + 512),
                  Bytes(src.begin() + 512 * i, src.begin() + 512 * i + 512));
        EXPECT_EQ(Bytes(dst.begin() + 528 * i + 512, dst.begin() + 528 * (i + 1)),
                  Bytes(src.begin() + main + 16 * i, src.begin() + main + 16 * i + 16));
    }
    EXPECT_EQ(dst[page], 0xEE);
}

}  // namespace
