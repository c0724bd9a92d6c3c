// The map page of the mixed-style scheme as a socket must receive it,
// composed from its definition, independently of the scheme: for the scheme
// tests and the nandjob tests.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "tests/ecc/MapPageRsReference.h"

namespace mixedtest {

using Bytes = std::vector<uint8_t>;

// The table field of 2,048 blocks: two bits per block, 00 bad.
inline Bytes TableField(const std::set<uint32_t>& bad) {
    Bytes f(512, 0xFF);
    for (uint32_t b : bad)
        if (b < 2048) f[b / 4] = static_cast<uint8_t>(f[b / 4] & ~(3u << (2 * (b % 4))));
    return f;
}

// Page 0 of a map block as a socket with these bad blocks must receive it
// over image page `image` (8-bit layout, 2,048 blocks): sector 0 holds the
// table, every sector's 512 data bytes are otherwise 0xFF and carry their
// parity at 518 .. 527, the signature sits at 514 .. 517 and byte 1040 is
// 01; all other bytes are the image's.
inline Bytes MapPage(const Bytes& image, const std::set<uint32_t>& bad, bool main_signature) {
    Bytes page = image;
    const uint8_t main[4] = {0x42, 0x62, 0x74, 0x30}, mirror[4] = {0x31, 0x74, 0x62, 0x42};
    for (int i = 0; i < 4; ++i) page[514 + i] = main_signature ? main[i] : mirror[i];
    page[1040] = 0x01;
    const Bytes field = TableField(bad);
    for (uint32_t s = 0; s < 4; ++s) {
        for (uint32_t i = 0; i < 512; ++i) page[528 * s + i] = s == 0 ? field[i] : 0xFF;
        const Bytes parity = ecctest::MapPageRsReference(&page[528 * s]);
        for (uint32_t i = 0; i < 10; ++i) page[528 * s + 518 + i] = parity[i];
    }
    return page;
}

}  // namespace mixedtest
