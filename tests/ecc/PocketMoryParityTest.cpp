// The PocketMory sector parity: the stated vectors, its generator, and the
// framing over the BCH core against a bit-serial division and against the
// byte register with its per-byte feedback that the target's file system runs.
#include <gtest/gtest.h>

#include <random>

#include "EccTestUtil.h"
#include "PocketMoryParityReference.h"
#include "bbm/ecc/PocketMoryParity.h"

using namespace ecctest;

namespace {

Bytes Parity(const Bytes& data) {
    Bytes p(7, 0xAA);
    ecc::PocketMoryParity(data.data(), data.size(), p.data());
    return p;
}

Bytes Feedback(uint8_t x) {
    Bytes p(7, 0xAA);
    ecc::PocketMoryFeedback(x, p.data());
    return p;
}

Bytes Ref(const Bytes& data) {
    const auto r = PocketMoryParityReference(data.data(), data.size());
    return Bytes(r.begin(), r.end());
}

TEST(PocketMoryParity, StatedVectors) {
    struct {
        const char* name;
        Bytes got;
        Bytes ref;
        const char* want;
    } const cases[] = {
        {"512_zeros", Parity(Filled(512, 0x00)), Ref(Filled(512, 0x00)), "00 00 00 00 00 00 00"},
        {"512_ones", Parity(Filled(512, 0xFF)), Ref(Filled(512, 0xFF)), "D7 EC 33 C6 69 53 80"},
        {"feedback_of_01", Feedback(0x01), Ref(Bytes{0x01}), "E7 B2 86 27 E4 5F E8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToHex(c.got), c.want) << c.name;
        EXPECT_EQ(ToHex(c.ref), c.want) << c.name << " (bit-serial reference)";
    }
}

// (x + 1) m1 m3 m5 m7 from the minimal polynomials, multiplied without
// carries, is the stated term list, and the core was built with it.
TEST(PocketMoryParity, GeneratorIsTheExtendedFourErrorCode) {
    const uint64_t factors[] = {0x3, 0x201B, 0x26B1, 0x2993, 0x274F};
    uint64_t g = 1;
    for (uint64_t f : factors) {
        uint64_t p = 0;
        for (unsigned k = 0; k < 64; ++k)
            if ((f >> k) & 1u) p ^= g << k;
        g = p;
    }
    EXPECT_EQ(g, PocketMoryGenerator());

    const auto& gen = ecc::PocketMoryCode().Generator();
    ASSERT_EQ(gen.size(), 54u);
    EXPECT_EQ(ecc::PocketMoryCode().ParityBits(), 53u);
    for (unsigned k = 0; k < gen.size(); ++k) EXPECT_EQ(gen[k], (g >> k) & 1u) << "x^" << k;
}

TEST(PocketMoryParity, FeedbackOfEveryByteEqualsBitSerialDivision) {
    for (unsigned x = 0; x < 256; ++x) {
        const Bytes got = Feedback(static_cast<uint8_t>(x));
        ASSERT_EQ(ToHex(got), ToHex(Ref(Bytes{static_cast<uint8_t>(x)}))) << "x = " << x;
        ASSERT_EQ(got[6] & 0x07, 0) << "x = " << x;
    }
}

// The target's register: seven bytes shifted by one byte per data byte,
// the feedback of (r0 XOR d) added, the low three bits of r6 kept clear.
Bytes ByteRegister(const Bytes& data) {
    uint8_t r[7] = {0, 0, 0, 0, 0, 0, 0};
    for (uint8_t d : data) {
        const Bytes o = Ref(Bytes{static_cast<uint8_t>(r[0] ^ d)});
        for (int i = 0; i < 5; ++i) r[i] = static_cast<uint8_t>(r[i + 1] ^ o[i]);
        r[5] = static_cast<uint8_t>((r[6] & 0xF8) ^ o[5]);
        r[6] = o[6];
    }
    return Bytes(r, r + 7);
}

TEST(PocketMoryParity, RandomMessagesEqualBitSerialDivisionAndByteRegister) {
    std::mt19937 rng(5122);
    for (int n = 0; n < 60; ++n) {
        const size_t len = n < 3 ? static_cast<size_t>(n) : (n % 4 == 0 ? 512 : 1 + rng() % 700);
        const Bytes msg = Random(rng, len);
        const Bytes got = Parity(msg);
        ASSERT_EQ(ToHex(got), ToHex(Ref(msg))) << "length " << len;
        ASSERT_EQ(ToHex(got), ToHex(ByteRegister(msg))) << "length " << len;
        ASSERT_EQ(got[6] & 0x07, 0) << "length " << len;
    }
}

}  // namespace
