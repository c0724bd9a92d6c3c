// Plain references of the two Monahans table-page codes, written from their
// definitions bit by bit: for the code tests, and as the independent oracle
// of the scheme tests that check where the schemes place the bytes.
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace ecctest {

// ECC_Monahans_6BYTE: every data bit at its 12-bit address (8 i + k, on a
// 16-bit bus 8 (i ^ 1) + k), for each address bit j = 1 .. 11 and address
// parity s the parities of the bits with bit j clear (P0) and set (P1), then
// V = P0 in bits 2 (j - 1) + s, P1 in bits 22 + 2 (j - 1) + s, little-endian.
inline std::array<uint8_t, 6> Monahans6ByteReference(const uint8_t* d, unsigned word_size) {
    unsigned p0[12][2] = {}, p1[12][2] = {};
    for (unsigned i = 0; i < 512; ++i)
        for (unsigned k = 0; k < 8; ++k) {
            const unsigned bit = (d[i] >> k) & 1u;
            const unsigned a = 8 * (word_size == 2 ? i ^ 1u : i) + k;
            const unsigned s = a & 1u;
            for (unsigned j = 1; j <= 11; ++j) {
                if ((a >> j) & 1u)
                    p1[j][s] ^= bit;
                else
                    p0[j][s] ^= bit;
            }
        }
    uint64_t v = 0;
    for (unsigned j = 1; j <= 11; ++j)
        for (unsigned s = 0; s < 2; ++s) {
            v |= static_cast<uint64_t>(p0[j][s]) << (2 * (j - 1) + s);
            v |= static_cast<uint64_t>(p1[j][s]) << (22 + 2 * (j - 1) + s);
        }
    std::array<uint8_t, 6> out{};
    for (unsigned q = 0; q < 6; ++q) out[q] = static_cast<uint8_t>(v >> (8 * q));
    return out;
}

// Compute256 as defined: A and B from the indices of the odd-parity bytes, E
// and F from the set bits of the XOR of all bytes, each output byte built
// bit 7 first and complemented.
inline std::array<uint8_t, 3> Atmel256Reference(const uint8_t* d) {
    unsigned a = 0, b = 0, c = 0, e = 0, f = 0;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned ones = 0;
        for (unsigned k = 0; k < 8; ++k) ones += (d[i] >> k) & 1u;
        if (ones & 1u) {
            a ^= i;
            b ^= 255 - i;
        }
        c ^= d[i];
    }
    for (unsigned k = 0; k < 8; ++k)
        if ((c >> k) & 1u) {
            e ^= k;
            f ^= 7 - k;
        }
    auto bit = [](unsigned v, int k) { return (v >> k) & 1u; };
    unsigned b0 = 0, b1 = 0, b2 = 0;
    for (int k = 7; k >= 4; --k) b0 = b0 << 2 | bit(a, k) << 1 | bit(b, k);
    for (int k = 3; k >= 0; --k) b1 = b1 << 2 | bit(a, k) << 1 | bit(b, k);
    for (int k = 2; k >= 0; --k) b2 = b2 << 2 | bit(e, k) << 1 | bit(f, k);
    b2 <<= 2;
    return {static_cast<uint8_t>(~b0), static_cast<uint8_t>(~b1), static_cast<uint8_t>(~b2)};
}

// ECC_Monahans_2_3BByte: each half copied, its pairs exchanged, then Compute256.
inline std::array<uint8_t, 6> Atmel2x3ByteReference(const uint8_t* d) {
    std::array<uint8_t, 6> out{};
    for (int h = 0; h < 2; ++h) {
        std::vector<uint8_t> work(d + 256 * h, d + 256 * (h + 1));
        for (size_t i = 0; i < 256; i += 2) std::swap(work[i], work[i + 1]);
        const std::array<uint8_t, 3> half = Atmel256Reference(work.data());
        for (int q = 0; q < 3; ++q) out[3 * h + q] = half[q];
    }
    return out;
}

}  // namespace ecctest
