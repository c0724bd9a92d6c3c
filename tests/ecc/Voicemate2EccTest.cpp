// The Voicemate2 management-page code against its stated values and against
// a bit-by-bit reading of its definition (Voicemate2EccReference.h).
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "Voicemate2EccReference.h"
#include "bbm/ecc/Voicemate2Ecc.h"

using namespace ecctest;

namespace {

// The reference knows index bits for lengths 4 and 128 alone; any other length would give it no
// index parity at all.
uint32_t Reference(const Bytes& d) { return Voicemate2EccReference(d.data(), d.size()); }

Bytes Counting128() {
    Bytes b(128);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

// LastBitOfFour has k = 3 and j = 0. Both bits of k are set, which flips bits 1 and 3 (0x0A); the
// three clear bits of j flip bits 16, 18 and 20 (0x150000). Together they are 0x15000A. In the
// constant and counting rows each parity is flipped an even number of times, so the code is 0.
TEST(Voicemate2Ecc, StatedValues) {
    struct Row {
        const char* name;
        Bytes data;
        uint32_t e;
    } rows[] = {
        {"LastBitOfFour", Hex("00 00 00 01"), 0x15000A},
        {"Text abcd", Hex("61 62 63 64"), 0x190009},
        {"AddressOfBlock81", Hex("00 A2 00 00"), 0x1A0006},
        {"Counting128", Counting128(), 0},
        {"Zero4", Filled(4, 0x00), 0},
        {"Erased4", Filled(4, 0xFF), 0},
        {"Zero128", Filled(128, 0x00), 0},
        {"Erased128", Filled(128, 0xFF), 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ecc::Voicemate2Ecc(r.data.data(), r.data.size()), r.e);
        EXPECT_EQ(Reference(r.data), r.e);
    }
}

// Both lengths share one generator with a fixed seed, so a failing input comes back on the next
// run; the printed bytes identify it.
TEST(Voicemate2Ecc, MatchesTheBitByBitDefinition) {
    std::mt19937 rng(51);
    for (size_t len : {4u, 128u}) {
        SCOPED_TRACE(len);
        for (int i = 0; i < 64; ++i) {
            const Bytes d = Random(rng, len);
            const uint32_t e = ecc::Voicemate2Ecc(d.data(), d.size());
            EXPECT_EQ(e, Reference(d)) << ToHex(d);
            // Bits the layout leaves empty: 14, 15, 22, 23, and 4 to 13 of a word.
            EXPECT_EQ(e & 0xFFC0C000u, 0u);
            // Four bytes need two index bits, which take up bits 0 to 3; a 128-byte input uses
            // bits 0 to 13, so this check cannot apply to it.
            if (len == 4) {
                EXPECT_EQ(e & 0x3FF0u, 0u);
            }
        }
    }
}

}  // namespace
