// The WSP table-page parity: values worked out from its definition, the
// framing over the line and column parities against a bit-by-bit reading
// (WspParityReference.h), and where the eight chunk parities go in a spare.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "WspParityReference.h"
#include "bbm/ecc/WspParity.h"

using namespace ecctest;

namespace {

std::string Words(const uint8_t* chunk) {
    const ecc::WspChunkParity p = ecc::WspParityOf(chunk);
    const uint8_t b[4] = {static_cast<uint8_t>(p.a), static_cast<uint8_t>(p.a >> 8), static_cast<uint8_t>(p.b),
                          static_cast<uint8_t>(p.b >> 8)};
    return ToHex(b, 4);
}

std::string RefWords(const uint8_t* chunk) {
    const WspWords w = WspParityReference(chunk);
    const uint8_t b[4] = {static_cast<uint8_t>(w.a), static_cast<uint8_t>(w.a >> 8), static_cast<uint8_t>(w.b),
                          static_cast<uint8_t>(w.b >> 8)};
    return ToHex(b, 4);
}

Bytes Chunk(std::initializer_list<std::pair<size_t, uint8_t>> set, uint8_t fill = 0) {
    Bytes b(256, fill);
    for (const auto& p : set) b[p.first] = p.second;
    return b;
}

// One set bit q gives a = q and b = its complement in 11 bits.
TEST(WspParity, WorkedValues) {
    struct Row {
        const char* name;
        Bytes chunk;
        const char* words;  // a low, a high, b low, b high
    } const rows[] = {
        {"zeros", Filled(256, 0x00), "00 00 00 00"},
        {"erased", Filled(256, 0xFF), "00 00 00 00"},
        {"bit_0", Chunk({{0, 0x01}}), "00 00 FF 07"},
        {"bit_2047", Chunk({{255, 0x80}}), "FF 07 00 00"},
        {"bit_10", Chunk({{1, 0x04}}), "0A 00 F5 07"},
        {"bits_0_and_1", Chunk({{0, 0x03}}), "01 00 01 00"},
        {"bit_1029_in_erased", Chunk({{128, 0xDF}}, 0xFF), "05 04 FA 03"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Words(r.chunk.data()), r.words);
        EXPECT_EQ(RefWords(r.chunk.data()), r.words) << "bit-by-bit reference";
    }
}

TEST(WspParity, MatchesTheBitByBitDefinition) {
    std::mt19937 rng(148);
    for (int i = 0; i < 200; ++i) {
        const Bytes c = Random(rng, 256);
        const ecc::WspChunkParity p = ecc::WspParityOf(c.data());
        const WspWords w = WspParityReference(c.data());
        ASSERT_EQ(p.a, w.a) << ToHex(c);
        ASSERT_EQ(p.b, w.b) << ToHex(c);
        ASSERT_EQ((p.a | p.b) & 0xF800u, 0u);
    }
}

// Each chunk's words at its own spare bytes; no other spare byte changes.
TEST(WspParity, PageParityPlacesEachChunkAndKeepsTheRest) {
    std::mt19937 rng(149);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        Bytes main = Random(rng, 2048);
        Bytes spare = Random(rng, 64);
        Bytes want = spare;
        WspSpareReference(main.data(), want.data());
        ecc::WspPageParity(main.data(), spare.data());
        EXPECT_EQ(ToHex(spare), ToHex(want));
    }
    // A single bit in chunk 5 (main byte 1280, q = 0) and nothing else.
    Bytes main(2048, 0x00);
    main[1280] = 0x01;
    Bytes spare(64, 0xA5);
    ecc::WspPageParity(main.data(), spare.data());
    Bytes want(64, 0xA5);
    for (size_t o : {8u, 12u, 24u, 28u, 40u, 44u, 56u, 60u})
        for (size_t i = 0; i < 4; ++i) want[o + i] = 0x00;
    want[46] = 0xFF;
    want[47] = 0x07;
    EXPECT_EQ(ToHex(spare), ToHex(want));
}

}  // namespace
