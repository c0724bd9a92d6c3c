// The i.MX NFC Hamming code: stated values, the bit-set definition, the
// weight of a single-bit change and the placement in a 528-byte sector.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "bbm/ecc/ImxNfcHamming.h"

using namespace ecctest;

namespace {

// Checks the two Hamming codes, the bit splitter and the sector placement against fixed values and
// against an independent model. Hand-built buffers pin down single values, while seeded random
// buffers are compared with Reference, which rebuilds each code word bit by bit from the set
// definition. The single-flip test then compares two library results with each other through
// Weight, so it needs no expected value. Placement is tested last, using the two code functions as
// the source of the expected bytes. Fixed seeds make every run repeat the same data.
Bytes Data(std::initializer_list<std::pair<size_t, uint8_t>> set, uint8_t fill = 0)
{
    Bytes b(512, fill);
    for (const auto& p : set) b[p.first] = p.second;
    return b;
}

TEST(ImxNfcHamming, DataCodeStatedVectors)
{
    // Row byte5_10 traced: i = 5 and j = 4, so the one set bit toggles one member of each pair.
    // Index bits 1 to 8 give 0x5559 in the low sixteen bits, the j bits and index bit 0 give 0xA5
    // above them, and inverting 0xA55559 in 24 bits yields 0x5AAAA6.
    const struct { const char* name; Bytes data; uint32_t e; } cases[] = {
        {"zeros", Data({}), 0xFFFFFF},
        {"ones", Data({}, 0xFF), 0xFFFFFF},
        {"byte0_01", Data({{0, 0x01}}), 0xAAAAAA},
        {"byte511_80", Data({{511, 0x80}}), 0x555555},
        {"byte5_10", Data({{5, 0x10}}), 0x5AAAA6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make_ecc_512byte(c.data.data()), c.e) << c.name;
}

TEST(ImxNfcHamming, SpareCodeStatedVectors)
{
    // Row 00_00_01 has its set bit at i = 2, j = 0. Pair 0 takes its odd bit and pairs 1 to 4
    // their even bits, which makes 0x156, and the ten-bit complement is 0x2A9.
    const struct { const char* name; Bytes data; uint32_t f; } cases[] = {
        {"zeros", Hex("00 00 00"), 0x3FF},
        {"ones", Hex("FF FF FF"), 0x3FF},
        {"abc", Hex("61 62 63"), 0x0C3},
        {"00_00_01", Hex("00 00 01"), 0x2A9},
        {"80_00_00", Hex("80 00 00"), 0x256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(make_ecc_3byte(c.data.data()), c.f) << c.name;
}

// 1 - P(S) over the sets of the code tables, one data bit at a time.
// Each pair (odd bit, even bit) is given by a predicate on (i, j).
uint32_t Reference(const Bytes& d, size_t n, bool spare)
{
    auto bitOfPair = [&](unsigned pair, unsigned i, unsigned j) -> bool {
        // For the data code: pairs 0..7 are index bits 1..8, 8..10 are the
        // j bits, 11 is index bit 0. For the spare code: pair 0 is index bit
        // 1, pairs 1..3 the j bits, pair 4 index bit 0.
        if (!spare) {
            if (pair < 8) return (i >> (pair + 1)) & 1u;
            if (pair < 11) return (j >> (pair - 8)) & 1u;
            return i & 1u;
        }
        if (pair == 0) return (i >> 1) & 1u;
        if (pair < 4) return (j >> (pair - 1)) & 1u;
        return i & 1u;
    };
    const unsigned pairs = spare ? 5 : 12;
    uint32_t p = 0;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < 8; ++j)
            if ((d[i] >> j) & 1u)
                for (unsigned k = 0; k < pairs; ++k)
                    p ^= 1u << (2 * k + (bitOfPair(k, i, j) ? 1 : 0));
    // The mask drops the ones that inversion puts above the code: 24 bits remain for the data code
    // and 10 for the spare code. With no set bits p stays 0, so the result is all ones.
    return ~p & ((1u << (2 * pairs)) - 1);
}

TEST(ImxNfcHamming, RandomInputsMatchDefinition)
{
    std::mt19937 rng(31);
    for (int n = 0; n < 300; ++n) {
        const Bytes d = Random(rng, 512);
        ASSERT_EQ(make_ecc_512byte(d.data()), Reference(d, 512, false)) << "sector " << n;
        ASSERT_EQ(make_ecc_3byte(d.data()), Reference(d, 3, true)) << "sector " << n;
    }
}

unsigned Weight(uint32_t v)
{
    // Each round clears the lowest set bit, so the loop runs once per set bit and not at all for
    // zero.
    unsigned w = 0;
    for (; v; v &= v - 1) ++w;
    return w;
}

TEST(ImxNfcHamming, SingleFlippedBitChangesOneBitOfEachPair)
{
    std::mt19937 rng(5);
    for (int n = 0; n < 100; ++n) {
        Bytes d = Random(rng, 512);
        const uint32_t e = make_ecc_512byte(d.data());
        const uint32_t f = make_ecc_3byte(d.data());
        Bytes e_flip = d;
        e_flip[rng() % 512] ^= static_cast<uint8_t>(1u << (rng() % 8));
        const uint32_t de = e ^ make_ecc_512byte(e_flip.data());
        EXPECT_EQ(Weight(de), 12u);
        // A total weight of 12 could still hide one pair with both bits changed and another with
        // none, so each pair is checked alone.
        for (unsigned k = 0; k < 12; ++k)
            EXPECT_EQ(Weight((de >> (2 * k)) & 3u), 1u) << "pair " << k;
        Bytes f_flip = d;
        f_flip[rng() % 3] ^= static_cast<uint8_t>(1u << (rng() % 8));
        const uint32_t df = f ^ make_ecc_3byte(f_flip.data());
        EXPECT_EQ(Weight(df), 5u);
        for (unsigned k = 0; k < 5; ++k)
            EXPECT_EQ(Weight((df >> (2 * k)) & 3u), 1u) << "pair " << k;
    }
}

TEST(ImxNfcHamming, ParityCodeSplitsTheByte)
{
    // Entries 0 to 7 are the bits of the byte, lowest first, and entry 8 is their parity. 0xA5 has
    // four ones, so entry 8 is 0; 0xFE has seven, so it is 1.
    const struct { uint8_t byte; unsigned long bits[9]; } cases[] = {
        {0x00, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x01, {1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0xA5, {1, 0, 1, 0, 0, 1, 0, 1, 0}},
        {0x80, {0, 0, 0, 0, 0, 0, 0, 1, 1}},
        {0xFE, {0, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        unsigned long got[9];
        parity_code(c.byte, got);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(got[k], c.bits[k]) << "byte " << int(c.byte) << " entry " << k;
    }
}

TEST(ImxNfcHamming, PlacementInSector)
{
    std::mt19937 rng(8);
    for (int n = 0; n < 20; ++n) {
        const Bytes before = Random(rng, 528);
        Bytes s = before;
        ImxNfcHammingPlace(s.data());
        const uint32_t e = make_ecc_512byte(before.data());
        const uint32_t f = make_ecc_3byte(before.data() + 512);
        EXPECT_EQ(s[518], e & 0xFF);
        EXPECT_EQ(s[519], (e >> 8) & 0xFF);
        EXPECT_EQ(s[520], e >> 16);
        EXPECT_EQ(s[521], f & 0xFF);
        EXPECT_EQ(s[522], f >> 8);
        for (size_t i = 0; i < 528; ++i)
            if (i < 518 || i > 522) {
                ASSERT_EQ(s[i], before[i]) << "byte " << i << " must be left alone";
            }
    }
    // An erased sector: the spare code is stored FF 03, not FF FF.
    Bytes erased(528, 0xFF);
    // The spare code has only ten bits, so byte 522 can hold no more than 0x03. The dump starts at
    // byte 515, which puts that byte eighth in the string.
    ImxNfcHammingPlace(erased.data());
    EXPECT_EQ(ToHex(erased.data() + 515, 13), "FF FF FF FF FF FF FF 03 FF FF FF FF FF");
}

} // namespace
