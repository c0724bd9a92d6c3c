// The 24-bit code of the DPS boot header units against its stated vectors
// and a bit-by-bit evaluation of the position parities.
#include <gtest/gtest.h>

#include <random>

#include "Ecc256WordReference.h"
#include "EccTestUtil.h"
#include "bbm/ecc/Ecc256Word.h"

using namespace ecctest;
using ecc256ref::Reference;

namespace {

std::vector<uint16_t> Words(const Bytes& b) {
    std::vector<uint16_t> w(256);
    for (size_t m = 0; m < 256; ++m) w[m] = static_cast<uint16_t>(b[2 * m] | b[2 * m + 1] << 8);
    return w;
}

// The three code bytes as the unit stores them (bytes 518, 519, 520).
std::string Stored(uint32_t code) {
    const uint8_t b[3] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                          static_cast<uint8_t>(code >> 16)};
    return ToHex(b, 3);
}

TEST(Ecc256Word, StatedVectors) {
    Bytes abc(512, 0);
    abc[0] = 'a';
    abc[1] = 'b';
    abc[2] = 'c';
    const struct {
        const char* name;
        Bytes sector;
        const char* code;
    } rows[] = {
        {"zeros", Filled(512, 0x00), "FF FF FF"},
        {"ones", Filled(512, 0xFF), "FF FF FF"},
        {"abc", abc, "FF FF 30"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Stored(make_ecc_256word(Words(r.sector).data())), r.code);
        EXPECT_EQ(Stored(Reference(Words(r.sector))), r.code);
    }
}

TEST(Ecc256Word, EverySingleBitMatchesTheBitByBitParities) {
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned k = 0; k < 16; ++k) {
            std::vector<uint16_t> w(256, 0);
            w[m] = static_cast<uint16_t>(1u << k);
            ASSERT_EQ(make_ecc_256word(w.data()), Reference(w)) << m << ":" << k;
        }
}

TEST(Ecc256Word, RandomSectorsMatchTheBitByBitParities) {
    std::mt19937 rng(84);
    for (int n = 0; n < 200; ++n) {
        const std::vector<uint16_t> w = Words(Random(rng, 512));
        ASSERT_EQ(make_ecc_256word(w.data()), Reference(w)) << "sector " << n;
    }
}

}  // namespace
