// The Motorola NAND table-page Hamming code against its stated values and
// against the bit-by-bit definition, for both bus widths.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "MotorolaHammingReference.h"
#include "bbm/ecc/MotorolaHamming.h"

using namespace ecctest;

namespace {

std::string CodeOf(const Bytes& d, unsigned char width) {
    uint8_t out[3] = {0xA5, 0xA5, 0xA5};
    ecc::ECC_Hamming_3BYTE(d.data(), out, width);
    return ToHex(out, 3);
}

std::string ReferenceOf(const Bytes& d, unsigned width) {
    uint8_t out[3];
    motref::Code(d.data(), width, out);
    return ToHex(out, 3);
}

struct Case {
    const char* name;
    Bytes data;
    unsigned char width;
    const char* code;
};

Bytes Abc() {
    Bytes d(512, 0);
    d[0] = 'a';
    d[1] = 'b';
    d[2] = 'c';
    return d;
}

TEST(MotorolaHamming, StatedValues) {
    const Case cases[] = {
        {"zeros_width1", Filled(512, 0x00), 1, "00 00 00"},
        {"ones_width1", Filled(512, 0xFF), 1, "00 00 00"},
        {"zeros_width2", Filled(512, 0x00), 2, "00 00 00"},
        {"ones_width2", Filled(512, 0xFF), 2, "00 00 00"},
        {"abc_width1", Abc(), 1, "0B 0B 00"},
        // Position 0: every clear parity 1, every set parity 0.
        {"byte0_bit0_width1", Sector({{0, 0x01}}), 1, "FF 00 0F"},
        // On a 16-bit bus byte 0 is the high byte of word 0: position 8.
        {"byte0_bit0_width2", Sector({{0, 0x01}}), 2, "F7 08 0F"},
        // Byte 1 bit 0 is the low byte of word 0 there: position 0 again.
        {"byte1_bit0_width2", Sector({{1, 0x01}}), 2, "FF 00 0F"},
        // Position 4095: every set parity 1.
        {"byte511_bit7_width1", Sector({{511, 0x80}}), 1, "00 FF F0"},
    };
    for (const Case& c : cases) EXPECT_EQ(CodeOf(c.data, c.width), c.code) << c.name;
}

TEST(MotorolaHamming, ReferenceAgreesWithTheStatedValues) {
    EXPECT_EQ(ReferenceOf(Abc(), 1), "0B 0B 00");
    EXPECT_EQ(ReferenceOf(Sector({{0, 0x01}}), 1), "FF 00 0F");
}

TEST(MotorolaHamming, EveryBitAndRandomSectorsMatchTheDefinition) {
    for (unsigned char width : {1, 2}) {
        SCOPED_TRACE(static_cast<int>(width));
        for (size_t i = 0; i < 512; i += 37)
            for (int k = 0; k < 8; ++k) {
                const Bytes d = Sector({{i, static_cast<uint8_t>(1u << k)}});
                ASSERT_EQ(CodeOf(d, width), ReferenceOf(d, width)) << "byte " << i << " bit " << k;
            }
        std::mt19937 rng(174u + width);
        for (int n = 0; n < 200; ++n) {
            const Bytes d = Random(rng, 512);
            ASSERT_EQ(CodeOf(d, width), ReferenceOf(d, width)) << "sample " << n;
        }
    }
}

// The two widths differ by the byte order of the words only.
TEST(MotorolaHamming, WidthTwoIsWidthOneOfTheSwappedSector) {
    std::mt19937 rng(2);
    for (int n = 0; n < 20; ++n) {
        Bytes d = Random(rng, 512), swapped = d;
        for (size_t i = 0; i < 512; i += 2) std::swap(swapped[i], swapped[i + 1]);
        EXPECT_EQ(CodeOf(d, 2), CodeOf(swapped, 1));
    }
}

}  // namespace
