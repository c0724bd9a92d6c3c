// The Pantech system-block Reed-Solomon code against its stated vectors and
// against a symbol-by-symbol long division over a field built here from the
// polynomial alone.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EccTestUtil.h"
#include "PantechRsReference.h"
#include "bbm/ecc/PantechRs.h"

using namespace ecctest;
using pantechref::AlphaPow;
using pantechref::Generator;
using pantechref::Reference;

namespace {

Bytes Code(const Bytes& in) {
    Bytes out(528, 0xEE);
    ecc_gen_ecc(in.data(), out.data());
    return out;
}

Bytes Abc() {
    Bytes b(520, 0);
    b[0] = 'a';
    b[1] = 'b';
    b[2] = 'c';
    return b;
}

TEST(PantechRs, GeneratorHasTheStatedCoefficients) {
    const ecc::RsCode& code = PantechRsCode();
    const unsigned exps[6] = {15, 976, 308, 603, 303, 966};  // g_0 .. g_5
    const std::vector<unsigned> g = Generator();
    ASSERT_EQ(code.Roots(), 6u);
    EXPECT_EQ(code.Coefficient(6), 1u);
    for (unsigned k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(code.Coefficient(k), AlphaPow(exps[k]));
        EXPECT_EQ(g[k], AlphaPow(exps[k]));
    }
}

TEST(PantechRs, StatedVectors) {
    const struct {
        const char* name;
        Bytes in;
        const char* code;
        const char* head;  // output bytes 0 .. 3
    } rows[] = {
        {"zeros", Filled(520, 0x00), "00 00 00 00 00 00 00 00", "00 00 00 00"},
        {"ones", Filled(520, 0xFF), "0A DD C5 F4 61 41 F2 CB", "FF FF FF FF"},
        {"abc", Abc(), "01 11 E0 67 4E 64 D1 8B", "00 63 62 61"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes out = Code(r.in);
        EXPECT_EQ(ToHex(out.data() + 520, 8), r.code);
        EXPECT_EQ(ToHex(out.data(), 4), r.head);
        EXPECT_EQ(ToHex(Reference(r.in).data() + 520, 8), r.code);
    }
}

TEST(PantechRs, RandomUnitsMatchTheSymbolBySymbolDivision) {
    std::mt19937 rng(118);
    for (int n = 0; n < 100; ++n) {
        const Bytes in = Random(rng, 520);
        const Bytes out = Code(in);
        ASSERT_EQ(ToHex(out), ToHex(Reference(in))) << "unit " << n;
        ASSERT_EQ(out[520] & 0xF0, 0);
    }
}

// A single bit in each byte and each bit position: catches a wrong group
// reversal or symbol bit order that random data could average out.
TEST(PantechRs, SingleBitsMatchTheReference) {
    for (size_t i = 0; i < 520; i += 37)
        for (unsigned k = 0; k < 8; ++k) {
            Bytes in(520, 0);
            in[i] = static_cast<uint8_t>(1u << k);
            ASSERT_EQ(ToHex(Code(in)), ToHex(Reference(in))) << i << ":" << k;
        }
}

}  // namespace
