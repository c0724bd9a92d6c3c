// A plain model of the DPS header unit code: the twelve position parities
// of 4,096 word bits evaluated bit by bit. Shared by the code and scheme
// tests.
#pragma once
#include <cstdint>
#include <vector>

namespace ecc256ref {

inline uint32_t Reference(const std::vector<uint16_t>& w) {
    unsigned p[12] = {}, q[12] = {};
    for (unsigned m = 0; m < 256; ++m)
        for (unsigned k = 0; k < 16; ++k) {
            if (!((w[m] >> k) & 1u)) continue;
            const unsigned pos = 16 * m + k;
            for (unsigned t = 0; t < 12; ++t) ((pos >> t) & 1u ? p[t] : q[t]) ^= 1u;
        }
    uint32_t code = 0;
    for (unsigned t = 4; t < 12; ++t) code |= q[t] << (2 * (t - 4)) | p[t] << (2 * (t - 4) + 1);
    for (unsigned t = 0; t < 4; ++t) code |= q[t] << (16 + 2 * t) | p[t] << (17 + 2 * t);
    return ~code & 0xFFFFFFu;
}

}  // namespace ecc256ref
