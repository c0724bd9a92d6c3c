// The MTK spare codes against their stated vectors and against a bit-by-bit
// reading of their definitions: every parity counted over the data bits it
// names, then placed by the layout tables below.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "EccTestUtil.h"
#include "bbm/ecc/MtkSpareEcc.h"

using namespace ecctest;

namespace {

Bytes Area(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set, uint8_t fill = 0) {
    Bytes b(n, fill);
    for (const auto& p : set) b[p.first] = p.second;
    return b;
}

// The named parities of n bytes, each the XOR of the data bits it covers:
// "e<k>" / "o<k>" the bits of the bytes whose index has bit k clear / set,
// "c0".."c5" the bits whose position is in 0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0.
std::map<std::string, unsigned> Parities(const Bytes& d, unsigned index_bits) {
    static const uint8_t kColumnMask[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
    std::map<std::string, unsigned> v;
    for (unsigned k = 0; k < index_bits; ++k) v["e" + std::to_string(k)] = v["o" + std::to_string(k)] = 0;
    for (unsigned m = 0; m < 6; ++m) v["c" + std::to_string(m)] = 0;
    for (size_t i = 0; i < d.size(); ++i)
        for (unsigned j = 0; j < 8; ++j) {
            const unsigned bit = (d[i] >> j) & 1u;
            for (unsigned k = 0; k < index_bits; ++k) v[(((i >> k) & 1u) ? "o" : "e") + std::to_string(k)] ^= bit;
            for (unsigned m = 0; m < 6; ++m)
                if (kColumnMask[m] & (1u << j)) v["c" + std::to_string(m)] ^= bit;
        }
    return v;
}

// A code laid out from a table of bit names, bit 7 of byte 0 first; "0" is a
// constant zero, "1" a constant one; with invert every parity is complemented.
Bytes Assemble(const std::vector<std::vector<const char*>>& layout, const std::map<std::string, unsigned>& par,
               bool invert) {
    Bytes out;
    for (const auto& byte : layout) {
        unsigned v = 0;
        for (size_t b = 0; b < 8; ++b) {
            const std::string name = byte[b];
            unsigned bit;
            if (name == "0")
                bit = 0;
            else if (name == "1")
                bit = 1;
            else
                bit = par.at(name) ^ (invert ? 1u : 0u);
            v |= bit << (7 - b);
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// Version 1: even = c0 c2 c4 e0..e8 from bit 0 up, odd = c1 c3 c5 o0..o8,
// each stored little-endian with bits 12-15 zero.
Bytes ReferenceV1(const Bytes& d) {
    const auto p = Parities(d, 9);
    return Assemble({{"e4", "e3", "e2", "e1", "e0", "c4", "c2", "c0"},
                     {"0", "0", "0", "0", "e8", "e7", "e6", "e5"},
                     {"o4", "o3", "o2", "o1", "o0", "c5", "c3", "c1"},
                     {"0", "0", "0", "0", "o8", "o7", "o6", "o5"}},
                    p, false);
}

Bytes Reference256(const Bytes& d) {
    const auto p = Parities(d, 8);
    return Assemble({{"0", "e7", "e6", "e5", "e4", "e3", "e2", "e1"},
                     {"e0", "c4", "c2", "c0", "0", "o7", "o6", "o5"},
                     {"o4", "o3", "o2", "o1", "o0", "c5", "c3", "c1"}},
                    p, true);
}

// Index bit 3 is clear for all eight bytes: e3 covers them all, o3 none.
Bytes Reference8(const Bytes& d) {
    const auto p = Parities(d, 4);
    return Assemble({{"0", "e3", "e2", "e1", "e0", "c4", "c2", "c0"}, {"0", "o3", "o2", "o1", "o0", "c5", "c3", "c1"}},
                    p, true);
}

Bytes V1(const Bytes& d) {
    Bytes c(4, 0xAA);
    GetECCVal(d.data(), c.data());
    return c;
}
Bytes V2_256(const Bytes& d) {
    Bytes c(3, 0xAA);
    make_ecc_256_ECC2(c.data(), d.data());
    return c;
}
Bytes V2_8(const Bytes& d) {
    Bytes c(2, 0xAA);
    make_ecc_8_ECC2(c.data(), d.data());
    return c;
}

struct Vector {
    const char* name;
    Bytes data;
    const char* code;
};

TEST(MtkSpareEcc, Version1SectorVectors) {
    const Vector rows[] = {
        {"all zero", Area(512, {}), "00 00 00 00"},
        {"all 0xFF", Area(512, {}, 0xFF), "00 00 00 00"},
        {"byte 0 = 0x01", Area(512, {{0, 0x01}}), "FF 0F 00 00"},
        {"byte 511 = 0x80", Area(512, {{511, 0x80}}), "00 00 FF 0F"},
        {"byte 5 = 0x10", Area(512, {{5, 0x10}}), "D3 0F 2C 00"},
    };
    for (const Vector& v : rows) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(ToHex(V1(v.data)), v.code);
        EXPECT_EQ(ToHex(ReferenceV1(v.data)), v.code);
    }
}

TEST(MtkSpareEcc, Version2Vectors) {
    const Vector rows256[] = {
        {"all zero", Area(256, {}), "7F F7 FF"},
        {"all 0xFF", Area(256, {}, 0xFF), "7F F7 FF"},
        {"byte 0 = 0x01", Area(256, {{0, 0x01}}), "00 07 FF"},
        {"byte 255 = 0x80", Area(256, {{255, 0x80}}), "7F F0 00"},
    };
    for (const Vector& v : rows256) {
        SCOPED_TRACE(std::string("256 bytes, ") + v.name);
        EXPECT_EQ(ToHex(V2_256(v.data)), v.code);
        EXPECT_EQ(ToHex(Reference256(v.data)), v.code);
    }
    const Vector rows8[] = {
        {"all zero", Area(8, {}), "7F 7F"},
        {"byte 0 = 0x01", Area(8, {{0, 0x01}}), "00 7F"},
    };
    for (const Vector& v : rows8) {
        SCOPED_TRACE(std::string("8 bytes, ") + v.name);
        EXPECT_EQ(ToHex(V2_8(v.data)), v.code);
        EXPECT_EQ(ToHex(Reference8(v.data)), v.code);
    }
}

TEST(MtkSpareEcc, RandomAreasMatchTheBitCountDefinitions) {
    std::mt19937 rng(37);
    for (int n = 0; n < 40; ++n) {
        const Bytes s512 = Random(rng, 512), s256 = Random(rng, 256), s8 = Random(rng, 8);
        ASSERT_EQ(ToHex(V1(s512)), ToHex(ReferenceV1(s512))) << "sector " << n;
        ASSERT_EQ(ToHex(V2_256(s256)), ToHex(Reference256(s256))) << "area " << n;
        ASSERT_EQ(ToHex(V2_8(s8)), ToHex(Reference8(s8))) << "spare " << n;
    }
}

TEST(MtkSpareEcc, OneFlippedBitSpellsItsPositionInTheVersion1Code) {
    // The purpose of the code: the odd-half parities of the difference spell
    // out the byte index (o0..o8) and the bit position (c1 c3 c5).
    std::mt19937 rng(5);
    const Bytes d = Random(rng, 512);
    const Bytes base = V1(d);
    for (int n = 0; n < 64; ++n) {
        const unsigned i = rng() % 512, j = rng() % 8;
        Bytes e = d;
        e[i] ^= static_cast<uint8_t>(1u << j);
        const Bytes c = V1(e);
        const unsigned even = (c[0] ^ base[0]) | (c[1] ^ base[1]) << 8;
        const unsigned odd = (c[2] ^ base[2]) | (c[3] ^ base[3]) << 8;
        EXPECT_EQ(even ^ odd, 0xFFFu) << "exactly one parity of each pair flips";
        EXPECT_EQ(odd >> 3, i);
        EXPECT_EQ(odd & 7u, j);
    }
}

}  // namespace
