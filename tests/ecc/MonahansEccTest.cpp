// ECC_Monahans_6BYTE against its stated vectors and a bit-by-bit reference
// that walks the 4,096 bit addresses of a sector.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "MonahansEccReference.h"
#include "bbm/ecc/MonahansEcc.h"

using namespace ecctest;

namespace {

std::string Code(const Bytes& sector, unsigned char word_size) {
    unsigned char ecc[6];
    ECC_Monahans_6BYTE(sector.data(), ecc, word_size);
    return ToHex(ecc, 6);
}

struct Case {
    const char* name;
    unsigned char word_size;
    Bytes sector;
    const char* ecc;
};

// Stated codes by bit address. Address 8 has only bit 3 set and bit 0 clear: the clear parities
// set the even bits 0 to 20 except bit 4, giving 45 55 15, and the set parity for j = 3 lands on
// bit 22 + 4 = 26, giving 04 in the fourth byte. On the 16-bit bus, byte 0 counts as byte 1, so
// its bit 0 has the same code. An all-ones sector gives zeros because each parity covers 1024
// bits, an even number.
const Case kCases[] = {
    {"8bit_zero", 1, Sector({}), "00 00 00 00 00 00"},
    {"8bit_ff", 1, Sector({}, 0xFF), "00 00 00 00 00 00"},
    {"16bit_zero", 2, Sector({}), "00 00 00 00 00 00"},
    {"16bit_ff", 2, Sector({}, 0xFF), "00 00 00 00 00 00"},
    {"8bit_address_0", 1, Sector({{0, 0x01}}), "55 55 15 00 00 00"},
    {"8bit_address_7", 1, Sector({{0, 0x80}}), "A0 AA AA 02 00 00"},
    {"8bit_address_4095", 1, Sector({{511, 0x80}}), "00 00 80 AA AA 0A"},
    {"8bit_address_8", 1, Sector({{1, 0x01}}), "45 55 15 04 00 00"},
    {"16bit_address_8", 2, Sector({{0, 0x01}}), "45 55 15 04 00 00"},
    {"16bit_address_15", 2, Sector({{0, 0x80}}), "80 AA AA 0A 00 00"},
};

TEST(MonahansEcc, StatedVectors) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Code(c.sector, c.word_size), c.ecc);
    }
}

std::string Reference(const Bytes& d, unsigned char word_size) {
    const std::array<uint8_t, 6> r = Monahans6ByteReference(d.data(), word_size);
    return ToHex(r.data(), r.size());
}

TEST(MonahansEcc, RandomSectorsMatchTheBitAddressDefinition) {
    std::mt19937 rng(7102);
    for (int n = 0; n < 200; ++n) {
        for (unsigned char w : {1, 2}) {
            const Bytes d = Random(rng, 512);
            // The copy lets the test show that coding leaves the sector unchanged.
            const Bytes before = d;
            ASSERT_EQ(Code(d, w), Reference(d, w)) << "sector " << n << " word size " << int(w);
            ASSERT_EQ(d, before);
        }
    }
}

// Single bits spread over the whole sector, at every bit position.
TEST(MonahansEcc, SingleBitsMatchTheDefinition) {
    for (unsigned char w : {1, 2})
        for (unsigned a = 0; a < 4096; a += 9) {
            Bytes d(512, 0);
            d[a / 8] = static_cast<uint8_t>(1u << (a % 8));
            ASSERT_EQ(Code(d, w), Reference(d, w)) << "bit " << a << " word size " << int(w);
        }
}

// Each code bit is a plain parity of data bits, so the code of a XOR b must equal the XOR of both
// codes. An inverted output would fail here, since the two inversions on the right cancel while
// the one on the left remains.
TEST(MonahansEcc, CodeIsLinear) {
    std::mt19937 rng(42);
    for (int n = 0; n < 50; ++n)
        for (unsigned char w : {1, 2}) {
            const Bytes a = Random(rng, 512), b = Random(rng, 512);
            Bytes x(512);
            for (size_t i = 0; i < 512; ++i) x[i] = a[i] ^ b[i];
            unsigned char ea[6], eb[6], ex[6];
            ECC_Monahans_6BYTE(a.data(), ea, w);
            ECC_Monahans_6BYTE(b.data(), eb, w);
            ECC_Monahans_6BYTE(x.data(), ex, w);
            for (int q = 0; q < 6; ++q) ASSERT_EQ(ex[q], ea[q] ^ eb[q]) << "byte " << q;
        }
}

}  // namespace
