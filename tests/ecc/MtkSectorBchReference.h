// A plain reference of the MTK V310 sector code, written from its definition
// bit by bit: for the code test, and as the oracle of the scheme tests that
// check the sectors of generated pages.
#pragma once
#include <cstdint>
#include <vector>

#include "EccTestUtil.h"

namespace ecctest {

// g(x) from x^52 down to x^0.
inline const char* MtkSectorGenerator() { return "14523043AB86AB"; }

// Bytes 520-526 of a 528-byte sector once its parity is in place: bytes 0-519
// fed bit 0 first, the remainder of m(x) x^52 by g(x) stored from bit 0 of
// byte 520 on, x^51 first; the high nibble of byte 526 kept.
inline Bytes MtkSectorParityReference(const uint8_t* sector) {
    const Bytes message(sector, sector + 520);
    const std::vector<uint8_t> rem = LongDivisionRemainder(BitsOf(message, false), PolyFromHex(MtkSectorGenerator()));
    Bytes out(7, 0);
    for (size_t k = 0; k < rem.size(); ++k)
        if (rem[k]) out[k / 8] = static_cast<uint8_t>(out[k / 8] | 1u << (k % 8));
    out[6] = static_cast<uint8_t>(out[6] | (sector[526] & 0xF0));
    return out;
}

}  // namespace ecctest
