// A plain reference of the PocketMory sector parity, written from its
// definition bit by bit: the generator as its stated term list and a 53-bit
// shift register that divides the message, bit 7 of each byte first. For the
// code tests, and as the independent oracle of the scheme tests that check
// the spare bytes of generated pages.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace ecctest {

// g(x) = x^53 + x^52 + ... + 1, the exponents of its terms.
constexpr unsigned kPocketMoryTerms[] = {53, 52, 51, 50, 47, 46, 45, 44, 42, 41, 38, 36, 31, 30, 26, 23,
                                         22, 21, 20, 19, 18, 15, 11, 9,  8,  7,  6,  5,  4,  3,  2,  0};

inline uint64_t PocketMoryGenerator() {
    uint64_t g = 0;
    for (unsigned e : kPocketMoryTerms) g |= uint64_t(1) << e;
    return g;
}

// The remainder of D(x) x^53 by g(x) in seven bytes, x^52 in bit 7 of byte 0.
inline std::array<uint8_t, 7> PocketMoryParityReference(const uint8_t* data, size_t n) {
    const uint64_t low = PocketMoryGenerator() & ((uint64_t(1) << 53) - 1);
    uint64_t r = 0;
    for (size_t i = 0; i < n; ++i)
        for (int k = 7; k >= 0; --k) {
            const uint64_t feedback = ((r >> 52) ^ (data[i] >> k)) & 1u;
            r = ((r << 1) & ((uint64_t(1) << 53) - 1)) ^ (low & (0 - feedback));
        }
    const uint64_t aligned = r << 3;
    std::array<uint8_t, 7> out{};
    for (unsigned q = 0; q < 7; ++q) out[q] = static_cast<uint8_t>(aligned >> (48 - 8 * q));
    return out;
}

}  // namespace ecctest
