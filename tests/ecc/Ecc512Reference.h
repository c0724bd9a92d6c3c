// The 24-bit Hamming code of 512 bytes left by make_ecc_512, read bit by bit
// from its definition: data bit q = 8i + k; Pj / Nj the XOR of the bits whose
// q has bit j set / clear; byte 0 = P3 N3 P4 N4 N5 P5 N6 P6, byte 1 = N7 P7
// N8 P8 N9 P9 N10 P10, byte 2 = N11 P11 N0 P0 N1 P1 N2 P2, least significant
// bit first.
#pragma once
#include <array>
#include <cstdint>

namespace ecctest {

inline std::array<uint8_t, 3> Ecc512Reference(const uint8_t* d) {
    unsigned pj[12] = {}, nj[12] = {};
    for (unsigned q = 0; q < 4096; ++q) {
        const unsigned bit = (d[q / 8] >> (q % 8)) & 1u;
        for (unsigned j = 0; j < 12; ++j) ((q >> j) & 1u ? pj : nj)[j] ^= bit;
    }
    struct Bit {
        bool set;
        unsigned j;
    };
    const Bit order[3][8] = {
        {{true, 3}, {false, 3}, {true, 4}, {false, 4}, {false, 5}, {true, 5}, {false, 6}, {true, 6}},
        {{false, 7}, {true, 7}, {false, 8}, {true, 8}, {false, 9}, {true, 9}, {false, 10}, {true, 10}},
        {{false, 11}, {true, 11}, {false, 0}, {true, 0}, {false, 1}, {true, 1}, {false, 2}, {true, 2}},
    };
    std::array<uint8_t, 3> out{};
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 8; ++k) {
            const Bit& x = order[b][k];
            out[b] = static_cast<uint8_t>(out[b] | (x.set ? pj[x.j] : nj[x.j]) << k);
        }
    return out;
}

}  // namespace ecctest
