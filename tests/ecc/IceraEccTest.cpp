// The ICERA codes against their stated vectors and bit-level references:
// the 16-bit slice code, the header checksum and the 4-bit BCH parity.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "IceraEccReference.h"
#include "bbm/ecc/IceraBch.h"
#include "bbm/ecc/IceraEcc.h"

using namespace ecctest;

namespace {

Bytes Ramp(size_t n) {
    Bytes b(n);
    for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>((7 * k + 3) % 256);
    return b;
}

Bytes BitSet(size_t byte, unsigned bit) {
    Bytes b(528, 0);
    b[byte] = static_cast<uint8_t>(1u << bit);
    return b;
}

TEST(IceraSliceCode, StatedVectors) {
    const struct {
        const char* name;
        Bytes slice;
        uint16_t code;
    } rows[] = {
        {"zeros", Filled(528, 0x00), 0},
        {"ones", Filled(528, 0xFF), 0},
        {"bit_4_of_byte_100", BitSet(100, 4), 0x0646},
        {"ramp_7k_plus_3", Ramp(528), 0x2055},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(mphalnand_ECCCalculate(r.slice.data()), r.code);
        EXPECT_EQ(IceraSliceCodeReference(r.slice.data()), r.code);
    }
}

// One bit anywhere gives its own code: the index of its byte in bits 4 up and
// the column groups of its bit position below.
TEST(IceraSliceCode, EverySingleBitMatchesTheBitLevelDefinition) {
    for (size_t i = 0; i < 528; ++i)
        for (unsigned k = 0; k < 8; ++k) {
            const Bytes s = BitSet(i, k);
            ASSERT_EQ(mphalnand_ECCCalculate(s.data()), IceraSliceCodeReference(s.data())) << i << ":" << k;
            ASSERT_EQ(mphalnand_ECCCalculate(s.data()) >> 4, i);
        }
}

TEST(IceraSliceCode, RandomSlicesMatchTheBitLevelDefinition) {
    std::mt19937 rng(152);
    for (int n = 0; n < 300; ++n) {
        // Guard bytes around the slice: the code reads 528 bytes, no more.
        Bytes buf = Random(rng, 528 + 2);
        const uint16_t want = IceraSliceCodeReference(buf.data() + 1);
        buf[0] ^= 0xFF;
        buf[529] ^= 0xFF;
        ASSERT_EQ(mphalnand_ECCCalculate(buf.data() + 1), want) << "slice " << n;
        ASSERT_LT(want, 1u << 14);
    }
}

uint32_t Checksum(const Bytes& b) { return CalculateChecksumI4(b.data(), static_cast<uint32_t>(b.size())); }

// The header fields of copy 0 over an all-0xFF image page, boot copies at
// blocks 4 to 7 on a 2,048-block device: bytes 4 to 59.
Bytes HeaderFields() {
    Bytes f(56, 0xFF);
    const Bytes fixed = Hex("00 08 00 00 00 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00 07 00 00 00");
    std::copy(fixed.begin(), fixed.end(), f.begin() + 12);
    return f;
}

TEST(IceraChecksum, HeaderExampleFoldsBySetBitsNotByCarry) {
    // Sum 0x080815F8; 0x15F8 | 0x0808 = 0x1DF8, where an end-around carry
    // would give 0x1E00.
    EXPECT_EQ(Checksum(HeaderFields()), 0xFFFFE207u);
    Bytes copy1 = HeaderFields();
    copy1[16] = 1;
    EXPECT_EQ(Checksum(copy1), 0xFFFFE107u);
}

TEST(IceraChecksum, GroupsWeighBytesOneZeroTwoAndSkipTheFourth) {
    const struct {
        const char* name;
        const char* bytes;
        uint32_t sum;  // before folding and complement
    } rows[] = {
        {"b0_weighs_256", "01 00 00 00", 0x100},
        {"b1_weighs_65536", "00 01 00 00", 0x10000},
        {"b2_weighs_1", "00 00 01 00", 0x1},
        {"b3_takes_no_part", "00 00 00 FF", 0},
        {"groups_add", "01 00 00 00 02 00 00 00", 0x300},
        {"fold_ors_halves", "FF 01 FF 00", 0x1FFFF},
        {"trailing_partial_group_ignored", "01 00 00 00 FF FF", 0x100},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        uint32_t folded = r.sum;
        while (folded > 0xFFFF) folded = (folded & 0xFFFF) | (folded >> 16);
        EXPECT_EQ(Checksum(Hex(r.bytes)), ~folded);
    }
}

std::string Parity(const Bytes& d) {
    uint8_t out[10];
    std::fill(out, out + 10, 0x5C);
    CalculateParity(d.data(), static_cast<uint32_t>(d.size()), out);
    EXPECT_EQ(out[8], 0x5C) << "written past the parity";
    EXPECT_EQ(out[9], 0x5C) << "written past the parity";
    return ToHex(out, 8);
}

TEST(IceraBch4, GeneratorIsTheStatedDegree52Polynomial) {
    const ecc::BchCode& code = IceraBch4Code();
    EXPECT_EQ(code.T(), 4u);
    EXPECT_EQ(code.ParityBits(), 52u);
    EXPECT_EQ(code.Generator(), PolyFromHex("10 0006 1B19 E2E9"));
}

TEST(IceraBch4, StatedVectors) {
    const struct {
        const char* name;
        Bytes data;
        const char* parity;
    } rows[] = {
        {"528_zeros", Filled(528, 0x00), "00 00 00 00 00 00 00 00"},
        {"528_ones", Filled(528, 0xFF), "F8 1F 48 9E F8 77 0C 00"},
        {"520_ones", Filled(520, 0xFF), "B5 1F 3D 12 0A 4C 05 00"},
        {"528_ramp", Ramp(528), "53 72 E0 79 26 27 08 00"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Parity(r.data), r.parity);
        const std::array<uint8_t, 8> ref = IceraBch4Reference(r.data.data(), r.data.size());
        EXPECT_EQ(ToHex(ref.data(), ref.size()), r.parity);
    }
}

TEST(IceraBch4, RandomSlicesMatchTheRightShiftRegister) {
    std::mt19937 rng(240);
    for (int n = 0; n < 200; ++n) {
        for (size_t len : {528u, 520u, 1u, 7u}) {
            const Bytes d = Random(rng, len);
            const std::array<uint8_t, 8> ref = IceraBch4Reference(d.data(), d.size());
            ASSERT_EQ(Parity(d), ToHex(ref.data(), ref.size())) << "slice " << n << " of " << len;
        }
    }
}

// The stored parity is the remainder of m(x) x^52 by g(x) in reversed bit
// order: data bits (bit 0 first) then the parity read from its bit 0 up to
// bit 51 form a code word.
TEST(IceraBch4, DataThenReversedParityIsACodeWord) {
    const std::vector<uint8_t> g = PolyFromHex("10 0006 1B19 E2E9");
    std::mt19937 rng(25);
    for (int n = 0; n < 50; ++n) {
        const Bytes d = Random(rng, 528);
        uint8_t p[8];
        CalculateParity(d.data(), 528, p);
        std::vector<uint8_t> bits = BitsOf(d, false);
        for (unsigned q = 0; q < 52; ++q) bits.push_back(static_cast<uint8_t>((p[q / 8] >> (q % 8)) & 1u));
        ASSERT_TRUE(DividesBy(bits, g)) << "slice " << n;
        EXPECT_EQ(p[6] >> 4, 0);
        EXPECT_EQ(p[7], 0);
    }
}

}  // namespace
