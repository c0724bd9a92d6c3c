// The PIA and ADI sector codes against their stated values, against values
// worked out by hand from the parity definitions (single bits whose byte
// and bit numbers tell the two orders apart), and against a bit-by-bit
// reference of those definitions on random sectors.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "bbm/ecc/EccHamming.h"
#include "bbm/ecc/GbbmSectorEcc.h"

using namespace ecctest;

namespace {

std::string Pia(const Bytes& d) {
    uint8_t e[4];
    ecc::PiaSectorCode(d.data(), e);
    return ToHex(e, 4);
}

std::string Adi(const Bytes& d) {
    uint8_t f[3];
    ecc::AdiSectorCode(d.data(), f);
    return ToHex(f, 3);
}

struct Case {
    const char* name;
    Bytes sector;
    const char* pia;
    const char* adi;
};

// Byte 5 = 0 0000 0101, bit 2: LP1 LP2 LP5 LP6 LP8 .. LP16 (even), CP0 CP3 CP4.
// Byte 300 = 1 0010 1100, bit 7: LP0 LP2 LP5 LP7 LP8 LP11 LP12 LP14 LP17, CP1 CP3 CP5.
const Case kCases[] = {
    {"all zero", Sector({}), "FF FF FF F0", "FF FF FF"},
    {"all FF", Sector({}, 0xFF), "FF FF FF F0", "FF FF FF"},
    {"byte 0 bit 0", Sector({{0, 0x01}}), "AA AA AA A0", "AA AA AA"},
    {"byte 5 bit 2", Sector({{5, 0x04}}), "99 AA 9A A0", "AA 6A 66"},
    {"byte 300 bit 7", Sector({{300, 0x80}}), "5A A6 55 A0", "99 56 69"},
    {"two bits: P even again", Sector({{5, 0x04}, {300, 0x80}}), "3C F3 30 F0", "CC C3 F0"},
};

TEST(GbbmSectorEcc, StatedAndWorkedVectors) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pia(c.sector), c.pia);
        EXPECT_EQ(Adi(c.sector), c.adi);
    }
}

// The definitions, bit by bit: LP(2j + s) over the bits of the bytes whose
// index has bit j equal to s, CP(2m + s) over the bit positions whose bit m
// is s, P over all bits; the bytes as the Parts list their bits (first = bit 7).
struct Parities {
    int lp[18] = {};
    int cp[6] = {};
    int p = 0;
};

Parities Define(const Bytes& d) {
    Parities r;
    for (unsigned i = 0; i < 512; ++i)
        for (unsigned k = 0; k < 8; ++k) {
            const int bit = (d[i] >> k) & 1;
            for (unsigned j = 0; j < 9; ++j) r.lp[2 * j + ((i >> j) & 1)] ^= bit;
            for (unsigned m = 0; m < 3; ++m) r.cp[2 * m + ((k >> m) & 1)] ^= bit;
            r.p ^= bit;
        }
    return r;
}

// Eight parities, the first one in bit 7, each stored as 1 XOR parity.
uint8_t Inverted(std::initializer_list<int> bits) {
    uint8_t v = 0;
    for (int b : bits) v = static_cast<uint8_t>(v << 1 | (b ^ 1));
    return v;
}

TEST(GbbmSectorEcc, RandomSectorsMatchTheDefinitions) {
    std::mt19937 rng(36);
    for (int n = 0; n < 300; ++n) {
        Bytes d = Random(rng, 512);
        // Sectors of both total parities.
        if (n % 2) d[rng() % 512] ^= 0x10;
        const Parities q = Define(d);
        const int* L = q.lp;
        const int* C = q.cp;
        const uint8_t pia[4] = {Inverted({L[7], L[6], L[5], L[4], L[3], L[2], L[1], L[0]}),
                                Inverted({L[15], L[14], L[13], L[12], L[11], L[10], L[9], L[8]}),
                                Inverted({C[5], C[4], C[3], C[2], C[1], C[0], L[17], L[16]}),
                                static_cast<uint8_t>(0xA0 | (q.p ^ 1) << 6 | (q.p ^ 1) << 4)};
        const uint8_t adi[3] = {Inverted({L[13], L[12], L[11], L[10], L[9], L[8], L[7], L[6]}),
                                Inverted({C[3], C[2], C[1], C[0], L[17], L[16], L[15], L[14]}),
                                Inverted({L[5], L[4], L[3], L[2], L[1], L[0], C[5], C[4]})};
        ASSERT_EQ(Pia(d), ToHex(pia, 4)) << "sector " << n;
        ASSERT_EQ(Adi(d), ToHex(adi, 3)) << "sector " << n;
        // The first three PIA bytes are the inverted EccGen3 code.
        EccGen3(d.data(), true);
        ASSERT_EQ(Pia(d).substr(0, 8), ToHex(ecc_gen, 3)) << "sector " << n;
    }
}

}  // namespace
