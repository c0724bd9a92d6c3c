// A plain reference of the SG table-page value, written bit by bit from its
// definition: for the code test, and as the oracle of the scheme tests that
// check where the scheme stores the values.
#pragma once
#include <cstdint>

namespace ecctest {

// Every data bit p = 8 k + b enters the bits of V its position selects.
inline uint16_t SgBbtEcc256Reference(const uint8_t* d) {
    unsigned bit[16] = {};
    for (unsigned k = 0; k < 256; ++k)
        for (unsigned b = 0; b < 8; ++b) {
            const unsigned x = (d[k] >> b) & 1u;
            const unsigned p = 8 * k + b;
            for (unsigned i = 0; i <= 10; ++i)
                if ((p >> i) & 1u) bit[i] ^= x;
            if (b % 2 == 0) bit[12] ^= x;
            if (b == 0 || b == 1 || b == 4 || b == 5) bit[13] ^= x;
        }
    for (unsigned i = 1; i <= 10; ++i) bit[15] ^= bit[i];
    bit[15] ^= bit[13];
    unsigned v = 0;
    for (unsigned i = 0; i < 16; ++i) v |= bit[i] << i;
    return static_cast<uint16_t>(v);
}

}  // namespace ecctest
