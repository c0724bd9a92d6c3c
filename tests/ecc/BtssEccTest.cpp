// The BTSS information-page codes: the stated values, a bit-serial reference
// of each (long division by the stated generator; the CRC register shifted a
// bit at a time) and the code-word property of a sector and its parity.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "EccTestUtil.h"
#include "bbm/ecc/BtssEcc.h"
#include "schemes/skip/BchEncoder.h"

using namespace ecctest;

namespace {

// The t = 8 generator, bit 104 down to bit 0.
const char kGeneratorHex[] = "1 15F914E0 7B0C1387 41C5C4FB 23";

Bytes Bch(const Bytes& sector) {
    // Guard bytes after the output catch a write past its end.
    Bytes out(13 + 3, 0xA5);
    BtssSectorBch(sector.data(), out.data());
    for (size_t i = 13; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "written past the parity at " << i;
    out.resize(13);
    return out;
}

// Bit 7 of byte 0 first, remainder packed the coefficient of x^103 first.
Bytes BchReference(const Bytes& sector) {
    return PackMsbFirst(LongDivisionRemainder(BitsOf(sector), PolyFromHex(kGeneratorHex)));
}

uint16_t CrcReference(const Bytes& data) { return Crc16MsbFirst(data, 0x8005, 0x4F4E); }

Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>(k);
    return b;
}

Bytes Text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

TEST(BtssEcc, TheStatedGeneratorIsTheSharedT8Generator) {
    EXPECT_EQ(Bch13T8Code().Generator(), PolyFromHex(kGeneratorHex));
}

TEST(BtssEcc, SectorBchStatedValues) {
    struct Row {
        const char* name;
        Bytes sector;
        const char* parity;
    };
    const Row rows[] = {
        {"512 x 00", Filled(512, 0x00), "00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"512 x FF: an erased sector carries no erased parity", Filled(512, 0xFF),
         "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A"},
        {"byte k = k mod 256", Counting(512), "A9 BC EB B1 E1 4D 24 2B BE 41 46 B3 D4"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ToHex(Bch(r.sector)), ToHex(Hex(r.parity)));
        EXPECT_EQ(ToHex(BchReference(r.sector)), ToHex(Hex(r.parity)));
    }
}

TEST(BtssEcc, SectorBchEqualsTheBitSerialReferenceAndMakesCodeWords) {
    std::mt19937 rng(237);
    const std::vector<uint8_t> g = PolyFromHex(kGeneratorHex);
    for (int i = 0; i < 40; ++i) {
        Bytes sector = Random(rng, 512);
        if (i == 1) sector = Sector({{0, 0x80}});    // the highest coefficient alone
        if (i == 2) sector = Sector({{511, 0x01}});  // the lowest alone
        const Bytes parity = Bch(sector);
        ASSERT_EQ(ToHex(parity), ToHex(BchReference(sector))) << i;
        Bytes word = sector;
        word.insert(word.end(), parity.begin(), parity.end());
        EXPECT_TRUE(DividesBy(BitsOf(word), g)) << i;
    }
}

TEST(BtssEcc, Crc16StatedValuesAndReference) {
    struct Row {
        const char* name;
        Bytes data;
        uint16_t crc;
    };
    const Row rows[] = {
        {"check value", Text("123456789"), 0x2771},
        {"empty: the start value", {}, 0x4F4E},
        {"list page without bad blocks", Hex("BA DD B1 0C 00 00"), 0xF734},
        {"list page with bad blocks 5 and 2047", Hex("BA DD B1 0C 00 02 00 05 07 FF"), 0xBF0E},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(BtssCrc16(r.data.data(), r.data.size()), r.crc);
        EXPECT_EQ(CrcReference(r.data), r.crc);
    }
    std::mt19937 rng(8005);
    for (size_t n : {1u, 2u, 7u, 2020u}) {
        const Bytes data = Random(rng, n);
        EXPECT_EQ(BtssCrc16(data.data(), data.size()), CrcReference(data)) << n;
    }
}

}  // namespace
