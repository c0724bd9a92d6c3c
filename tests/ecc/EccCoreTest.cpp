// The field, BCH, Reed-Solomon and CRC core against plain references.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "bbm/ecc/Bch.h"
#include "bbm/ecc/Crc.h"
#include "bbm/ecc/GaloisField.h"
#include "bbm/ecc/ReedSolomon.h"

using namespace ecctest;

namespace {

// Multiplication by shift and add, reduced by the field polynomial.
unsigned SlowMul(unsigned a, unsigned b, unsigned m, uint32_t poly)
{
    // Both operands must already be reduced, that is below 2^m, and poly must include its x^m
    // term. A zero operand gives 0.
    unsigned r = 0;
    while (b) {
        if (b & 1) r ^= a;
        b >>= 1;
        a <<= 1;
        // The shift can raise a by one degree at most, so a single xor reduces it. With m = 9 and
        // poly 0x211, 0x100 shifts to 0x200 and becomes 0x011.
        if (a >> m) a ^= poly;
    }
    return r;
}

// alpha^e by square and multiply.
unsigned SlowPow(unsigned e, unsigned m, uint32_t poly)
{
    // The value 2 is the polynomial x, which serves as alpha. For e = 5, binary 101, the loop
    // multiplies in alpha and alpha^4; for e = 0 it does not run and the result is 1.
    unsigned x = 1, base = 2;
    for (; e; e >>= 1) {
        if (e & 1) x = SlowMul(x, base, m, poly);
        base = SlowMul(base, base, m, poly);
    }
    return x;
}

// The polynomial is written with its leading term, so 0x211 has bit 9 set for degree 9. SlowMul
// relies on this to clear the overflow bit.
struct FieldCase {
    const char* name;
    unsigned degree;
    uint32_t poly;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }


const FieldCase kFields[] = {
    {"GF512_imx_rs", 9, 0x211},
    {"GF1024_rs", 10, 0x409},
    {"GF8192_imx_bch", 13, 0x201B},
    {"GF8192_icera", 13, 0x25AF},
    {"GF32768_bootrom", 15, 0x8003},
};

class FieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTest, TablesAgreeWithShiftAndAdd)
{
    const FieldCase& c = GetParam();
    const ecc::GaloisField f(c.degree, c.poly);
    // Order is the number of nonzero elements, for example 511 for degree 9. It is also a mask of
    // all the element bits, which the random draws below use.
    ASSERT_EQ(f.Order(), (1u << c.degree) - 1);
    std::vector<bool> seen(f.Order() + 1, false);
    unsigned x = 1;
    for (unsigned i = 0; i < f.Order(); ++i) {
        ASSERT_EQ(f.Exp(i), x) << "alpha^" << i;
        ASSERT_EQ(f.Log(x), i);
        // No power may repeat before all the nonzero elements have appeared. This holds only if
        // the polynomial is primitive, and without it Log would have no single answer.
        ASSERT_FALSE(seen[x]) << "alpha^" << i << " repeats";
        seen[x] = true;
        x = SlowMul(x, 2, c.degree, c.poly);
    }
    EXPECT_EQ(x, 1u);
    // The table must also answer for the exponent Order itself, where the powers have come round
    // to 1.
    EXPECT_EQ(f.Exp(f.Order()), 1u);

    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // The mask lets 0 through, so Mul is also tried with zero operands.
        const unsigned a = rng() & f.Order(), b = rng() & f.Order();
        ASSERT_EQ(f.Mul(a, b), SlowMul(a, b, c.degree, c.poly)) << a << " * " << b;
        if (a) {
            // b can equal Order, so the remainder brings the exponent into 0 to Order - 1. A zero
            // a is left out because it has no logarithm.
            ASSERT_EQ(f.MulExp(a, b % f.Order()), SlowMul(a, SlowPow(b % f.Order(), c.degree, c.poly), c.degree, c.poly));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldTest, ::testing::ValuesIn(kFields),
                         [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- BCH ----

struct BchCase {
    const char* name;
    unsigned degree;
    uint32_t poly;
    unsigned t;
    // In each row this is degree times t: 13 * 8 = 104, 13 * 4 = 52, 15 * 16 = 240 and 9 * 2 = 18.
    unsigned r;
    const char* generator_hex;   // nullptr: checked through its roots only
};
void PrintTo(const BchCase& c, std::ostream* os) { *os << c.name; }


const BchCase kBchCodes[] = {
    {"imx_t8", 13, 0x201B, 8, 104, "1 15F914E0 7B0C1387 41C5C4FB 23"},
    {"imx_t4", 13, 0x201B, 4, 52, nullptr},
    {"icera_t4", 13, 0x25AF, 4, 52, "10 0006 1B19 E2E9"},
    {"bootrom_t16", 15, 0x8003, 16, 240, nullptr},
    {"gf512_t2", 9, 0x211, 2, 18, nullptr},
};

class BchCoreTest : public ::testing::TestWithParam<BchCase> {
protected:
    void SetUp() override
    {
        // The field has to exist before the code is built from it. The members are declared in the
        // same order, so the code is also destroyed before the field.
        field_.reset(new ecc::GaloisField(GetParam().degree, GetParam().poly));
        code_.reset(new ecc::BchCode(*field_, GetParam().t));
    }
    std::unique_ptr<ecc::GaloisField> field_;
    std::unique_ptr<ecc::BchCode> code_;
};

TEST_P(BchCoreTest, GeneratorHasTheRootsAndDegree)
{
    const BchCase& c = GetParam();
    const auto& g = code_->Generator();
    ASSERT_EQ(code_->ParityBits(), c.r);
    ASSERT_EQ(g.size(), c.r + 1);
    // A constant term of 1 means x does not divide the generator, and the coefficient at r fixes
    // the degree at exactly r.
    EXPECT_EQ(g[0], 1);
    EXPECT_EQ(g[c.r], 1);
    if (c.generator_hex) {
        EXPECT_EQ(g, PolyFromHex(c.generator_hex));
    }
    // g(alpha^i) = 0 for i = 1 .. 2t, evaluated by Horner with slow arithmetic.
    for (unsigned i = 1; i <= 2 * c.t; ++i) {
        const unsigned a = SlowPow(i, c.degree, c.poly);
        unsigned v = 0;
        // Testing k before decrementing lets the unsigned index run from the top coefficient down
        // to 0 without wrapping.
        for (size_t k = g.size(); k-- > 0;)
            v = SlowMul(v, a, c.degree, c.poly) ^ g[k];
        EXPECT_EQ(v, 0u) << "alpha^" << i;
    }
}

TEST_P(BchCoreTest, TableRemainderEqualsLongDivision)
{
    std::mt19937 rng(1234);
    const auto& g = code_->Generator();
    for (int n = 0; n < 120; ++n) {
        // The first four rounds use lengths 0 to 3, which covers the empty message and messages
        // shorter than the parity. The later rounds use 1 to 600 bytes.
        const size_t len = n < 4 ? static_cast<size_t>(n) : 1 + rng() % 600;
        const Bytes msg = Random(rng, len);
        for (bool msb : {true, false}) {
            const ecc::BitOrder order = msb ? ecc::BitOrder::MsbFirst : ecc::BitOrder::LsbFirst;
            Bytes got(code_->ParityBytes());
            code_->Encode(msg.data(), msg.size(), got.data(), order);

            const std::vector<uint8_t> want = LongDivisionRemainder(BitsOf(msg, msb), g);
            // The parity is unpacked in the same bit order as the message. With 18 parity bits in
            // 3 bytes, as for gf512_t2, the 6 bits left over come last and must be 0.
            std::vector<uint8_t> got_bits = BitsOf(got, msb);
            for (size_t k = want.size(); k < got_bits.size(); ++k)
                ASSERT_EQ(got_bits[k], 0) << "bits beyond the parity must be 0";
            got_bits.resize(want.size());
            ASSERT_EQ(got_bits, want) << "length " << len << (msb ? " msb" : " lsb");

            std::vector<uint8_t> cw = BitsOf(msg, msb);
            cw.insert(cw.end(), want.begin(), want.end());
            // A message followed by its remainder is a multiple of the generator. This checks the
            // result by a property instead of by a second calculation of the same value.
            ASSERT_TRUE(DividesBy(cw, g));
        }
    }
}

TEST_P(BchCoreTest, FeedingInPiecesEqualsOneCall)
{
    std::mt19937 rng(99);
    const Bytes msg = Random(rng, 777);
    Bytes whole(code_->ParityBytes()), pieces(code_->ParityBytes());
    code_->Encode(msg.data(), msg.size(), whole.data());
    ecc::BchRemainder rem(*code_);
    // Feeding unrelated bytes first makes the test fail if Reset leaves any of the old remainder
    // behind.
    rem.Feed(Random(rng, 50).data(), 50);   // discarded by the reset
    rem.Reset();
    size_t at = 0;
    while (at < msg.size()) {
        // Pieces of 1 to 40 bytes put the boundaries at irregular places, and the minimum keeps
        // the last piece inside the message.
        const size_t n = std::min<size_t>(msg.size() - at, 1 + rng() % 40);
        rem.Feed(msg.data() + at, n);
        at += n;
    }
    rem.Parity(pieces.data());
    EXPECT_EQ(ToHex(pieces), ToHex(whole));
}

INSTANTIATE_TEST_SUITE_P(Codes, BchCoreTest, ::testing::ValuesIn(kBchCodes),
                         [](const auto& i) { return std::string(i.param.name); });

// A generator extended by a further factor: the product of the plain
// generator and the factor, remainders by long division with it, and the
// unit factor leaving the code as it was.
struct BchFactorCase {
    const char* name;
    unsigned degree;
    uint32_t poly;
    unsigned t;
    std::vector<uint8_t> factor;   // x^0 first
};
void PrintTo(const BchFactorCase& c, std::ostream* os) { *os << c.name; }

const BchFactorCase kBchFactors[] = {
    {"gf8192_t4_times_x_plus_1", 13, 0x201B, 4, {1, 1}},
    {"icera_t4_times_x2_x_1", 13, 0x25AF, 4, {1, 1, 1}},
    {"gf512_t2_times_1", 9, 0x211, 2, {1}},
    {"gf8192_t8_times_x_plus_1", 13, 0x201B, 8, {1, 1}},
};

class BchFactorTest : public ::testing::TestWithParam<BchFactorCase> {};

TEST_P(BchFactorTest, GeneratorIsTheProductAndRemaindersFollowIt)
{
    const BchFactorCase& c = GetParam();
    const ecc::GaloisField f(c.degree, c.poly);
    const ecc::BchCode plain(f, c.t);
    const ecc::BchCode code(f, c.t, c.factor);

    std::vector<uint8_t> want(plain.Generator().size() + c.factor.size() - 1, 0);
    for (size_t i = 0; i < plain.Generator().size(); ++i)
        for (size_t j = 0; j < c.factor.size(); ++j)
            want[i + j] ^= static_cast<uint8_t>(plain.Generator()[i] & c.factor[j]);
    EXPECT_EQ(code.Generator(), want);
    EXPECT_EQ(code.ParityBits(), plain.ParityBits() + c.factor.size() - 1);
    EXPECT_EQ(code.T(), c.t);

    std::mt19937 rng(4711);
    for (int n = 0; n < 40; ++n) {
        const Bytes msg = Random(rng, n < 2 ? static_cast<size_t>(n) : 1 + rng() % 600);
        for (bool msb : {true, false}) {
            const ecc::BitOrder order = msb ? ecc::BitOrder::MsbFirst : ecc::BitOrder::LsbFirst;
            Bytes got(code.ParityBytes());
            code.Encode(msg.data(), msg.size(), got.data(), order);
            std::vector<uint8_t> got_bits = BitsOf(got, msb);
            got_bits.resize(code.ParityBits());
            ASSERT_EQ(got_bits, LongDivisionRemainder(BitsOf(msg, msb), want)) << n << (msb ? " msb" : " lsb");
            if (c.factor.size() == 1) {
                Bytes same(plain.ParityBytes());
                plain.Encode(msg.data(), msg.size(), same.data(), order);
                ASSERT_EQ(ToHex(got), ToHex(same));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, BchFactorTest, ::testing::ValuesIn(kBchFactors),
                         [](const auto& i) { return std::string(i.param.name); });

// Framings that other layouts will use, written here in their few lines to
// show that the core carries them: the plain MSB-first 13-byte code over
// 512-byte sectors, the LSB-first ICERA code and the GF(2^15) boot-ROM code.
struct LayoutCase {
    const char* name;
    Bytes data;
    const char* parity;
};

Bytes Ramp(size_t n, unsigned mul, unsigned add)
{
    Bytes b(n);
    // The cast wraps modulo 256. With mul 7 and add 3, index 36 gives 255 and index 37 gives 262,
    // stored as 6.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(mul * i + add);
    return b;
}

TEST(BchCoreLayouts, PlainSectorCodeT8)
{
    const ecc::GaloisField f(13, 0x201B);
    const ecc::BchCode code(f, 8);
    const LayoutCase cases[] = {
        {"zeros", Filled(512, 0x00), "00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"ones", Filled(512, 0xFF), "10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A"},
        {"ramp", Ramp(512, 1, 0), "A9 BC EB B1 E1 4D 24 2B BE 41 46 B3 D4"},
    };
    for (const auto& c : cases) {
        // 104 parity bits fill exactly 13 bytes. No inversion is applied here, so a sector of
        // zeros has zero parity.
        Bytes p(13);
        code.Encode(c.data.data(), c.data.size(), p.data());
        // Passing the expected text through Hex and ToHex gives both sides the same spacing and
        // letter case.
        EXPECT_EQ(ToHex(p), ToHex(Hex(c.parity))) << c.name;
    }
}

TEST(BchCoreLayouts, IceraLsbFirstT4)
{
    const ecc::GaloisField f(13, 0x25AF);
    const ecc::BchCode code(f, 4);
    const LayoutCase cases[] = {
        {"528_zeros", Filled(528, 0x00), "00 00 00 00 00 00 00 00"},
        {"528_ones", Filled(528, 0xFF), "F8 1F 48 9E F8 77 0C 00"},
        {"520_ones", Filled(520, 0xFF), "B5 1F 3D 12 0A 4C 05 00"},
        {"528_7k_plus_3", Ramp(528, 7, 3), "53 72 E0 79 26 27 08 00"},
    };
    for (const auto& c : cases) {
        Bytes p(8, 0);   // seven parity bytes, the eighth word byte stays 0
        code.Encode(c.data.data(), c.data.size(), p.data(), ecc::BitOrder::LsbFirst);
        EXPECT_EQ(ToHex(p), ToHex(Hex(c.parity))) << c.name;
    }
}

TEST(BchCoreLayouts, BootRomGf15T16)
{
    const ecc::GaloisField f(15, 0x8003);
    const ecc::BchCode code(f, 16);
    // Counting the nonzero coefficients is a short check on a generator of degree 240 that is not
    // written out in full.
    size_t ones = 0;
    for (uint8_t b : code.Generator()) ones += b;
    EXPECT_EQ(ones, 139u);

    Bytes first_bit(2080, 0);
    // In LSB-first order, bit 0 of byte 0 is the highest coefficient. The message has 16640 bits,
    // so it stands for x^16639, and the shift by the 240 parity bits makes it x^16879.
    first_bit[0] = 0x01;
    Bytes last_bit(2080, 0);
    // Bit 7 of the last byte is the constant term, which the shift turns into x^240. Its remainder
    // is the generator without its leading term, so this row checks the generator's low
    // coefficients directly.
    last_bit[2079] = 0x80;
    struct { const char* name; Bytes data; const char* head; } cases[] = {
        {"zeros", Filled(2080, 0), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"x16879", first_bit, "00 55 0B AE 78 36 A7 5C 39 F8 C5 A7 94 29 B7 FD 80 E0 1D 57 27 ED D6 AE 04 31 E1 ED E9 F3"},
        {"x240", last_bit, "82 EE"},
    };
    for (const auto& c : cases) {
        Bytes lsb(30), parity(30);
        code.Encode(c.data.data(), c.data.size(), lsb.data(), ecc::BitOrder::LsbFirst);
        // parity[j] holds x^(8j) .. x^(8j+7) from bit 7 down: the LSB-first
        // bytes in reverse order.
        for (size_t j = 0; j < 30; ++j) parity[j] = lsb[29 - j];
        const Bytes want = Hex(c.head);
        // Only as many bytes as the row states are compared, so the x240 row checks just the first
        // two of the 30.
        EXPECT_EQ(ToHex(parity.data(), want.size()), ToHex(want)) << c.name;
    }
}

// ------------------------------------------------------------ Reed-Solomon

struct RsCase {
    const char* name;
    unsigned degree;
    uint32_t poly;
    // The roots are consecutive powers of alpha starting here, one for each parity symbol. Their
    // product is g_0: 1 + 2 + ... + 8 = 36 for the first row and 0 + 1 + ... + 5 = 15 for the
    // second, as gen_log states.
    unsigned first_root;
    std::vector<unsigned> gen_log;   // exponents of g_0 .. g_(n-1)
};
void PrintTo(const RsCase& c, std::ostream* os) { *os << c.name; }


const RsCase kRsCodes[] = {
    {"imx_gf512", 9, 0x211, 1, {36, 427, 227, 130, 112, 121, 209, 400}},
    {"gf1024_six", 10, 0x409, 0, {15, 976, 308, 603, 303, 966}},
};

class RsCoreTest : public ::testing::TestWithParam<RsCase> {};

TEST_P(RsCoreTest, GeneratorMatchesStatedExponents)
{
    const RsCase& c = GetParam();
    const ecc::GaloisField f(c.degree, c.poly);
    const unsigned n = static_cast<unsigned>(c.gen_log.size());
    const ecc::RsCode code(f, c.first_root, n);
    // The leading coefficient is 1 and is not listed in gen_log, which holds only the n lower
    // ones.
    EXPECT_EQ(code.Coefficient(n), 1u);
    for (unsigned k = 0; k < n; ++k)
        EXPECT_EQ(code.Coefficient(k), SlowPow(c.gen_log[k], c.degree, c.poly)) << "g_" << k;
}

TEST_P(RsCoreTest, RemainderEqualsLongDivisionAndGivesCodewords)
{
    const RsCase& c = GetParam();
    const ecc::GaloisField f(c.degree, c.poly);
    const unsigned n = static_cast<unsigned>(c.gen_log.size());
    const ecc::RsCode code(f, c.first_root, n);
    // Filling with ones sets the leading coefficient g[n], which the loop below leaves alone.
    std::vector<unsigned> g(n + 1, 1);
    for (unsigned k = 0; k < n; ++k) g[k] = SlowPow(c.gen_log[k], c.degree, c.poly);

    std::mt19937 rng(555);
    for (int iter = 0; iter < 100; ++iter) {
        std::vector<uint16_t> msg(1 + rng() % 200);
        for (auto& s : msg) s = static_cast<uint16_t>(rng() & f.Order());
        // The first round uses the zero message, whose parity must be zero.
        if (iter == 0) std::fill(msg.begin(), msg.end(), 0);
        std::vector<uint16_t> par(n);
        code.Encode(msg.data(), msg.size(), par.data());

        // Symbol-by-symbol long division of m(x) x^n by the monic g(x).
        std::vector<unsigned> work(msg.begin(), msg.end());
        // The n zero symbols appended here multiply the message by x^n and make room for the
        // remainder.
        work.resize(msg.size() + n, 0);
        for (size_t i = 0; i < msg.size(); ++i) {
            // The generator is monic, so the leading symbol is itself the quotient and no field
            // division is needed. The step j = 0 then cancels that symbol.
            const unsigned q = work[i];
            if (q)
                for (unsigned j = 0; j <= n; ++j)
                    work[i + j] ^= SlowMul(q, g[n - j], c.degree, c.poly);
        }
        for (unsigned k = 0; k < n; ++k)
            ASSERT_EQ(par[k], work[msg.size() + k]) << "iteration " << iter << " symbol " << k;

        // The code word vanishes at every root.
        for (unsigned i = 0; i < n; ++i) {
            const unsigned a = SlowPow(c.first_root + i, c.degree, c.poly);
            // The evaluation runs on from the message into the parity without restarting, because
            // together they are one polynomial with its highest coefficient first. That fixes
            // par[0] as the coefficient of x^(n-1).
            unsigned v = 0;
            for (uint16_t s : msg) v = SlowMul(v, a, c.degree, c.poly) ^ s;
            for (uint16_t s : par) v = SlowMul(v, a, c.degree, c.poly) ^ s;
            ASSERT_EQ(v, 0u) << "root alpha^" << c.first_root + i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, RsCoreTest, ::testing::ValuesIn(kRsCodes),
                         [](const auto& i) { return std::string(i.param.name); });

// -------------------------------------------------------------------- CRC

struct CrcCase {
    const char* name;
    // The first two rows differ only in the fourth parameter, the reflection, yet have different
    // check values, so a mix-up of the bit order cannot pass both.
    ecc::Crc::Params params;
    const char* text;
    uint32_t check;
};
void PrintTo(const CrcCase& c, std::ostream* os) { *os << c.name; }


const CrcCase kCrcs[] = {
    {"crc32_iso_hdlc", {32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF}, "123456789", 0xCBF43926},
    {"crc32_bzip2", {32, 0x04C11DB7, 0xFFFFFFFF, false, 0xFFFFFFFF}, "123456789", 0xFC891918},
    {"crc16_mcrf4xx", {16, 0x1021, 0xFFFF, true, 0}, "123456789", 0x6F91},
    {"crc16_8005_init_4f4e", {16, 0x8005, 0x4F4E, false, 0}, "123456789", 0x2771},
    {"crc32_reflected_11021_init_1", {32, 0x00011021, 1, true, 0}, "abc", 0x03794644},
    {"crc8_atm", {8, 0x07, 0, false, 0}, "123456789", 0xF4},
};

class CrcTest : public ::testing::TestWithParam<CrcCase> {};

TEST_P(CrcTest, CheckValueAndSplitUpdate)
{
    const CrcCase& c = GetParam();
    const ecc::Crc crc(c.params);
    const auto* p = reinterpret_cast<const uint8_t*>(c.text);
    // The length leaves out the terminating zero, which is not part of the checked data.
    const size_t n = std::char_traits<char>::length(c.text);
    EXPECT_EQ(crc.Compute(p, n), c.check);
    // The running value of Update goes into the next call as it is, and Final is applied once,
    // after the last piece. The split after two bytes leaves one byte of "abc" for the second
    // call.
    const uint32_t part = crc.Update(crc.Init(), p, 2);
    EXPECT_EQ(crc.Final(crc.Update(part, p + 2, n - 2)), c.check);
}

INSTANTIATE_TEST_SUITE_P(Crcs, CrcTest, ::testing::ValuesIn(kCrcs),
                         [](const auto& i) { return std::string(i.param.name); });

} // namespace
