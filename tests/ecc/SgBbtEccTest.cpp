// SgBbtEcc256 and NAND_m_Ecc1Calculate against the stated vectors and a
// bit-by-bit reference of the definition.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "EccTestUtil.h"
#include "SgBbtEccReference.h"
#include "bbm/ecc/SgBbtEcc.h"

using namespace ecctest;

namespace {

Bytes Chunk(uint8_t fill) { return Bytes(256, fill); }

// Holds each byte value exactly once, so its stated code of 0x0000 comes from parities that
// cancel, not from empty data.
Bytes Counting() {
    Bytes d(256);
    for (unsigned i = 0; i < 256; ++i) d[i] = static_cast<uint8_t>(i);
    return d;
}

// Maps a data bit number p to byte p / 8, bit p % 8, so OneBit(255, 7) is p = 2047.
Bytes OneBit(unsigned byte, unsigned bit) {
    Bytes d(256, 0);
    d[byte] = static_cast<uint8_t>(1u << bit);
    return d;
}

// 256 is 3 * 85 + 1, so the text repeats 85 times and the last byte is a lone 'a'.
Bytes Abc() {
    const std::string text = "abc";
    Bytes d(256);
    for (unsigned i = 0; i < 256; ++i) d[i] = static_cast<uint8_t>(text[i % 3]);
    return d;
}

// Bit 0 of byte 0 has p = 0, which leaves bits 0 to 10 clear, while b = 0 sets bits 12 and 13, and
// bit 15 follows bit 13: 0xB000. Bit 7 of byte 255 sets bits 0 to 10; the ten ones in bits 1 to 10
// cancel in bit 15, giving 0x07FF.
TEST(SgBbtEcc, StatedVectors) {
    const struct {
        const char* name;
        Bytes chunk;
        uint16_t v;
    } cases[] = {
        {"256 x 00", Chunk(0x00), 0x0000},
        {"256 x FF", Chunk(0xFF), 0x0000},
        {"00 01 .. FF", Counting(), 0x0000},
        {"bit 0 of byte 0", OneBit(0, 0), 0xB000},
        {"bit 7 of byte 255", OneBit(255, 7), 0x07FF},
        {"abc repeated, cut to a", Abc(), 0xB550},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SgBbtEcc256(c.chunk.data()), c.v);
        EXPECT_EQ(SgBbtEcc256Reference(c.chunk.data()), c.v);
    }
}

TEST(SgBbtEcc, EverySingleBitMatchesTheDefinition) {
    for (unsigned p = 0; p < 2048; ++p) {
        const Bytes d = OneBit(p / 8, p % 8);
        ASSERT_EQ(SgBbtEcc256(d.data()), SgBbtEcc256Reference(d.data())) << "bit " << p;
    }
}

TEST(SgBbtEcc, RandomChunksMatchTheDefinition) {
    std::mt19937 rng(2271);
    for (int n = 0; n < 300; ++n) {
        const Bytes d = Random(rng, 256);
        ASSERT_EQ(SgBbtEcc256(d.data()), SgBbtEcc256Reference(d.data())) << "chunk " << n;
    }
}

// The values of a page's chunks follow each other little-endian; a length
// that is not a whole number of chunks leaves the part chunk out.
TEST(SgBbtEcc, PageValuesAreStoredLittleEndianPerChunk) {
    std::mt19937 rng(2272);
    const Bytes page = Random(rng, 2048 + 255);
    for (uint32_t length : {2048u, 2048u + 255u, 256u}) {
        SCOPED_TRACE(length);
        // The longest length fills 16 bytes (8 chunks of 2), so at least four bytes of 0xEE remain
        // to show a write past the last value.
        Bytes out(20, 0xEE);
        NAND_m_Ecc1Calculate(page.data(), out.data(), length);
        // Integer division drops the part chunk: 2303 / 256 is 8, the same as for 2048.
        const uint32_t chunks = length / 256;
        for (uint32_t m = 0; m < chunks; ++m) {
            const uint16_t v = SgBbtEcc256Reference(page.data() + 256 * m);
            EXPECT_EQ(out[2 * m], v & 0xFF) << m;
            EXPECT_EQ(out[2 * m + 1], v >> 8) << m;
        }
        for (uint32_t i = 2 * chunks; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
    }
}

}  // namespace
