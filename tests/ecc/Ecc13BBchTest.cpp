// The 13-byte BCH code of the partition-table pages against its stated
// vectors and generator, and against a bit-serial division of the prepared
// message written out here.
#include <gtest/gtest.h>

#include <random>

#include "Ecc13BBchReference.h"
#include "EccTestUtil.h"
#include "bbm/ecc/Ecc13BBch.h"

using namespace ecctest;
using bch13ref::kGenerator;
using bch13ref::Reference;

namespace {

Bytes Code(const Bytes& in) {
    Bytes parity(13, 0xEE);
    Ecc_13B_BCH(in.data(), parity.data(), 515);
    return parity;
}

TEST(Ecc13BBch, GeneratorIsTheStatedPolynomial) {
    EXPECT_EQ(Ecc13BBchCode().ParityBits(), 104u);
    EXPECT_EQ(Ecc13BBchCode().Generator(), PolyFromHex(kGenerator));
}

TEST(Ecc13BBch, StatedVectors) {
    Bytes abc(515, 0);
    abc[0] = 'a';
    abc[1] = 'b';
    abc[2] = 'c';
    const struct {
        const char* name;
        Bytes in;
        const char* code;
    } rows[] = {
        {"zeros", Filled(515, 0x00), "00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"abc", abc, "7B C0 07 DB 3E 0E 54 52 21 B0 7D 73 4D"},
        {"ones", Filled(515, 0xFF), "C5 27 B4 B1 FF F9 D5 AA 7B F6 F9 83 43"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ToHex(Code(r.in)), r.code);
        EXPECT_EQ(ToHex(Reference(r.in)), r.code);
    }
}

TEST(Ecc13BBch, RandomSectorsMatchTheBitSerialDivision) {
    std::mt19937 rng(183);
    for (int n = 0; n < 40; ++n) {
        Bytes in = Random(rng, 515 + 1);
        const Bytes want = Reference(in);
        // The byte after the input is not read.
        in[515] ^= 0xFF;
        ASSERT_EQ(ToHex(Code(in)), ToHex(want)) << "sector " << n;
    }
}

// Each spare byte and the bytes of a pair carry different weight: a single
// bit there shows a missing or extra exchange.
TEST(Ecc13BBch, SingleBitsInPairsAndSpareMatchTheReference) {
    for (size_t i : {0u, 1u, 2u, 3u, 510u, 511u, 512u, 513u, 514u})
        for (unsigned k : {0u, 3u, 7u}) {
            Bytes in(515, 0);
            in[i] = static_cast<uint8_t>(1u << k);
            ASSERT_EQ(ToHex(Code(in)), ToHex(Reference(in))) << i << ":" << k;
        }
}

}  // namespace
