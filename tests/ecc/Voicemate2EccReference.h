// A bit-by-bit reading of the Voicemate2 management-page code, for the tests
// of the code and of the schemes that write it: a set bit of byte k at
// position j flips, for every index bit t of the length, bit 2t (bit t of k
// clear) or 2t + 1 (set), and for every position bit u, bit 16 + 2u (bit u of
// j clear) or 17 + 2u (set).
#pragma once
#include <cstddef>
#include <cstdint>

namespace ecctest {

inline uint32_t Voicemate2EccReference(const uint8_t* d, size_t len) {
    const unsigned index_bits = len == 128 ? 7 : len == 4 ? 2 : 0;
    uint32_t e = 0;
    for (size_t k = 0; k < len; ++k)
        for (unsigned j = 0; j < 8; ++j) {
            if (!((d[k] >> j) & 1u)) continue;
            for (unsigned t = 0; t < index_bits; ++t) e ^= 1u << (2 * t + ((k >> t) & 1u));
            for (unsigned u = 0; u < 3; ++u) e ^= 1u << (16 + 2 * u + ((j >> u) & 1u));
        }
    return e;
}

}  // namespace ecctest
