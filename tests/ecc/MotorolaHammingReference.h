// The Motorola NAND table-page Hamming code as its definition states it: the
// sector read as 256 sixteen-bit words in bus order, each data bit at position
// 16w + j, the twelve set and twelve clear parities counted bit by bit.
// Shared by the code test and the scheme tests as the independent reference.
#pragma once
#include <cstdint>

namespace motref {

inline void Code(const uint8_t* data, unsigned width, uint8_t out[3]) {
    unsigned set[12] = {}, clear[12] = {};
    for (unsigned w = 0; w < 256; ++w) {
        const unsigned word = width == 2 ? 256u * data[2 * w] + data[2 * w + 1] : data[2 * w] + 256u * data[2 * w + 1];
        for (unsigned j = 0; j < 16; ++j) {
            if (!((word >> j) & 1u)) continue;
            const unsigned q = 16 * w + j;
            for (unsigned t = 0; t < 12; ++t) {
                if ((q >> t) & 1u)
                    set[t] ^= 1u;
                else
                    clear[t] ^= 1u;
            }
        }
    }
    out[0] = out[1] = out[2] = 0;
    for (unsigned t = 0; t < 8; ++t) {
        out[0] = static_cast<uint8_t>(out[0] | clear[t] << t);
        out[1] = static_cast<uint8_t>(out[1] | set[t] << t);
    }
    for (unsigned t = 0; t < 4; ++t) out[2] = static_cast<uint8_t>(out[2] | clear[8 + t] << t | set[8 + t] << (4 + t));
}

}  // namespace motref
