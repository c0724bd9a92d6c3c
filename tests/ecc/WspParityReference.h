// The WSP table-page parity read bit by bit from its definition: every bit
// q of a 256-byte chunk adds its value to parity i of the first word when q
// has bit i set and of the second word when it is clear. For the code
// tests and as the oracle of the scheme tests that check table-page spares.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ecctest {

struct WspWords {
    uint16_t a;
    uint16_t b;
};

inline WspWords WspParityReference(const uint8_t* chunk) {
    unsigned set[11] = {}, clear[11] = {};
    for (unsigned q = 0; q < 2048; ++q) {
        const unsigned bit = (chunk[q / 8] >> (q % 8)) & 1u;
        for (unsigned i = 0; i < 11; ++i) ((q >> i) & 1u ? set : clear)[i] ^= bit;
    }
    WspWords w{0, 0};
    for (unsigned i = 0; i < 11; ++i) {
        w.a = static_cast<uint16_t>(w.a | set[i] << i);
        w.b = static_cast<uint16_t>(w.b | clear[i] << i);
    }
    return w;
}

// The 64 spare bytes of a table page: spare as given, chunk k's words (low
// byte first) at 8, 12, 24, 28, 40, 44, 56, 60.
inline void WspSpareReference(const uint8_t* main2048, uint8_t* spare64) {
    for (unsigned k = 0; k < 8; ++k) {
        const WspWords w = WspParityReference(main2048 + 256 * k);
        const unsigned o = 16 * (k / 2) + 8 + 4 * (k % 2);
        spare64[o] = static_cast<uint8_t>(w.a);
        spare64[o + 1] = static_cast<uint8_t>(w.a >> 8);
        spare64[o + 2] = static_cast<uint8_t>(w.b);
        spare64[o + 3] = static_cast<uint8_t>(w.b >> 8);
    }
}

}  // namespace ecctest
