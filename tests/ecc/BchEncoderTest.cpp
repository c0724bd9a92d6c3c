// The i.MX BCH framings over GF(2^13): stated values, the generator texts,
// a bit-serial reference of the whole framing and the code-word property
// of data followed by its parity.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "schemes/skip/BchEncoder.h"

using namespace ecctest;

namespace {

// Checks two BCH parity encoders, one for 524-byte and one for 520-byte messages. Each row of
// kFramings ties an encoder to its code object, its generator text and its sizes, and the
// parameterised tests run once per row. Encode calls the encoder under test, while Reference
// builds the same output from the generator text alone by long division, so the two share no
// arithmetic. A separate test ties the code object's generator to that text, and the fixed vectors
// at the end pin the output without any reference.
const char kGenT8[] =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
const char kGenT4[] = "11010101011000011101010111000010000011000100101000101";

// The sizes of a row depend on each other. For t = 8, 104 parity bits and 8 ones fill the 14 used
// bytes, and zeros fill the output up to 16. For t = 4, 52 parity bits and 12 ones fill all 8
// bytes.
struct Framing {
    const char* name;
    void (*encode)(const unsigned char*, unsigned char*);
    const ecc::BchCode& (*code)();
    const char* generator;
    size_t message;
    size_t out;      // bytes written
    size_t used;     // bytes the callers store
    unsigned ones;   // padding 1 bits after the parity
};
void PrintTo(const Framing& c, std::ostream* os) { *os << c.name; }


const Framing kFramings[] = {
    {"MX51_14BYTE_t8", ECC_Skip_MX51_14BYTE, Bch13T8Code, kGenT8, 524, 16, 14, 8},
    {"iMX51_8BYTE_t4", ECC_Skip_iMX51_8BYTE, Bch13T4Code, kGenT4, 520, 8, 8, 12},
};

class BchFramingTest : public ::testing::TestWithParam<Framing> {
protected:
    Bytes Encode(const Bytes& data) const
    {
        // Guard bytes after the output catch a write past its end.
        Bytes out(GetParam().out + 4, 0x5C);
        GetParam().encode(data.data(), out.data());
        // The function returns a value, so the fatal ASSERT macros cannot be used here.
        for (size_t i = GetParam().out; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0x5C) << "written past the output at " << i;
        out.resize(GetParam().out);
        return out;
    }

    // The framing as stated, bit by bit: words little-endian, bits 15 down,
    // inverted; long division by the generator text; inverted parity, the
    // padding, packed into little-endian words.
    Bytes Reference(const Bytes& data) const
    {
        const Framing& f = GetParam();
        const std::vector<uint8_t> g = PolyFromText(f.generator);
        std::vector<uint8_t> msg;
        for (size_t i = 0; i < data.size(); i += 2) {
            // Words are read in pairs of bytes, so the message length must be even, as 524 and 520
            // are.
            const unsigned w = data[i] | data[i + 1] << 8;
            // Because of the inversion, an erased chunk of 0xFF bytes becomes the zero message.
            // Its remainder is 0, and inverting that gives parity bits that are all 1, so erased
            // data has erased-looking parity.
            for (int b = 15; b >= 0; --b) msg.push_back(static_cast<uint8_t>(!((w >> b) & 1u)));
        }
        std::vector<uint8_t> stream;
        for (uint8_t b : LongDivisionRemainder(msg, g)) stream.push_back(!b);
        for (unsigned k = 0; k < f.ones; ++k) stream.push_back(1);
        while (stream.size() < 8 * f.out) stream.push_back(0);
        Bytes out(f.out);
        for (size_t k = 0; k < f.out / 2; ++k) {
            unsigned w = 0;
            for (int b = 0; b < 16; ++b) w = w << 1 | stream[16 * k + static_cast<size_t>(b)];
            // The first bit of the stream is bit 15 of its word, so stream bits 0 to 7 land in
            // byte 1 and bits 8 to 15 in byte 0.
            out[2 * k] = static_cast<uint8_t>(w);
            out[2 * k + 1] = static_cast<uint8_t>(w >> 8);
        }
        return out;
    }
};

TEST_P(BchFramingTest, GeneratorDerivedFromMinimalPolynomialsEqualsText)
{
    EXPECT_EQ(GetParam().code().Generator(), PolyFromText(GetParam().generator));
}

TEST_P(BchFramingTest, RandomMessagesMatchBitSerialReference)
{
    std::mt19937 rng(4242);
    for (int n = 0; n < 300; ++n) {
        const Bytes d = Random(rng, GetParam().message);
        ASSERT_EQ(ToHex(Encode(d)), ToHex(Reference(d))) << "message " << n;
    }
}

TEST_P(BchFramingTest, DataThenParityIsACodewordThenPadding)
{
    const Framing& f = GetParam();
    const std::vector<uint8_t> g = PolyFromText(f.generator);
    const size_t r = g.size() - 1;
    std::mt19937 rng(17);
    for (int n = 0; n < 200; ++n) {
        Bytes chunk = Random(rng, f.message);
        const Bytes out = Encode(chunk);
        // Only the bytes that callers store are appended. The two zero bytes at the end of the t =
        // 8 output would fail the padding check below.
        chunk.insert(chunk.end(), out.begin(), out.begin() + static_cast<long>(f.used));
        ASSERT_EQ(chunk.size() % 2, 0u);
        std::vector<uint8_t> bits;
        for (size_t i = 0; i < chunk.size(); i += 2) {
            const unsigned w = chunk[i] | chunk[i + 1] << 8;
            // The same inversion that applies to the data turns the stored parity back into the
            // plain remainder, which is what makes the whole sequence divisible.
            for (int b = 15; b >= 0; --b) bits.push_back(static_cast<uint8_t>(!((w >> b) & 1u)));
        }
        // For t = 8 this is 4192 + 104 = 4296 of 4304 bits, leaving 8 padding bits. For t = 4 it
        // is 4160 + 52 = 4212 of 4224, leaving 12.
        const size_t cw = 8 * f.message + r;
        ASSERT_TRUE(DividesBy(std::vector<uint8_t>(bits.begin(), bits.begin() + static_cast<long>(cw)), g));
        // Inverted on the way in, the padding 1 bits read as 0; the stored
        // zero bytes of the t = 8 tail (not copied) would read as 1.
        for (size_t k = cw; k < bits.size(); ++k)
            ASSERT_EQ(bits[k], 0) << "padding bit " << k - cw;
    }
}

TEST_P(BchFramingTest, FixedBytesWhateverTheData)
{
    const Framing& f = GetParam();
    std::mt19937 rng(3);
    for (int n = 0; n < 50; ++n) {
        const Bytes out = Encode(Random(rng, f.message));
        if (f.out == 16) {
            // The ones are stream bits 104 to 111, the low half of word 6, which is stored first
            // as byte 12. Byte 13 holds the last parity bits and varies.
            EXPECT_EQ(out[12], 0xFF);
            EXPECT_EQ(out[14], 0x00);
            EXPECT_EQ(out[15], 0x00);
        } else {
            EXPECT_EQ(out[6], 0xFF);
            // The last four parity bits take the upper half of byte 7, so only its lower half is
            // fixed.
            EXPECT_EQ(out[7] & 0x0F, 0x0F);
        }
    }
}

TEST_P(BchFramingTest, OneChangedBitOfAnErasedChunkGivesNonzeroParity)
{
    const Framing& f = GetParam();
    const Bytes erased_out = Encode(Filled(f.message, 0xFF));
    for (size_t byte : {size_t{0}, size_t{1}, f.message / 2, f.message - 1})
        for (int bit : {0, 7}) {
            Bytes d = Filled(f.message, 0xFF);
            // The erased chunk is the zero message, so one flipped bit leaves a single power of x.
            // The generator has a constant term and more than one term, so it cannot divide that
            // power, and the parity has to change.
            d[byte] ^= static_cast<uint8_t>(1u << bit);
            EXPECT_NE(ToHex(Encode(d)), ToHex(erased_out)) << "byte " << byte << " bit " << bit;
        }
}

INSTANTIATE_TEST_SUITE_P(Framings, BchFramingTest, ::testing::ValuesIn(kFramings),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(BchFraming, StatedVectors)
{
    const struct { const char* name; const Framing& f; uint8_t fill; const char* out; } cases[] = {
        {"t8_erased", kFramings[0], 0xFF, "FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00 00"},
        {"t8_zeros", kFramings[0], 0x00, "34 C6 10 DA 92 29 EC 4C 8F FE A0 EC FF 1D 00 00"},
        {"t4_erased", kFramings[1], 0xFF, "FF FF FF FF FF FF FF FF"},
        {"t4_zeros", kFramings[1], 0x00, "FB 9B 27 E6 89 1E FF CF"},
    };
    for (const auto& c : cases) {
        const Bytes d = Filled(c.f.message, c.fill);
        // The fill value makes an output byte that the encoder fails to write show up in the
        // comparison, including the two trailing zeros of the t = 8 rows.
        Bytes out(c.f.out, 0x5C);
        c.f.encode(d.data(), out.data());
        EXPECT_EQ(ToHex(out), c.out) << c.name;
    }
}

} // namespace
