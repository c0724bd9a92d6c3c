// The table pages of "Skip_SG_BBT" as the target reads them, built from
// their definition: for the scheme tests and the nandjob tests.
#pragma once
#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "../ecc/SgBbtEccReference.h"

namespace sgbbt {

using Bytes = std::vector<uint8_t>;

// The eight values of a page's main bytes into its spare bytes 0 .. 15.
inline void Seal(Bytes& page) {
    for (uint32_t m = 0; m < 8; ++m) {
        const uint16_t v = ecctest::SgBbtEcc256Reference(page.data() + 256 * m);
        page[2048 + 2 * m] = static_cast<uint8_t>(v);
        page[2048 + 2 * m + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// The header page of copy `copy` (0 BBT0, 1 BBT1) for n listed bad blocks.
inline Bytes Header(uint32_t copy, uint32_t n) {
    Bytes p(2112, 0xFF);
    std::fill(p.begin(), p.begin() + 64, 0x00);
    p[0] = 0x42, p[1] = 0x42, p[2] = 0x54;
    p[8] = static_cast<uint8_t>(copy);
    p[13] = 0x02;
    for (int i = 0; i < 4; ++i) p[16 + i] = static_cast<uint8_t>(n >> (8 * i));
    Seal(p);
    return p;
}

// A bitmap page that is 0xFF but for the given bytes.
inline Bytes Bitmap(const std::vector<std::pair<uint32_t, uint8_t>>& bytes) {
    Bytes p(2112, 0xFF);
    for (const auto& b : bytes) p[b.first] = b.second;
    Seal(p);
    return p;
}

// The bitmap page of a DUT of `blocks` blocks with these bad blocks: pair
// 00 for each of them, then 10 for the two top block numbers.
inline Bytes BitmapOf(const std::set<uint32_t>& bad, uint32_t blocks) {
    Bytes p(2112, 0xFF);
    auto pair = [&](uint32_t b, unsigned v) {
        const unsigned shift = 2 * (b % 4);
        p[b / 4] = static_cast<uint8_t>((p[b / 4] & ~(3u << shift)) | (v << shift));
    };
    for (uint32_t b : bad) pair(b, 0);
    pair(blocks - 2, 2);
    pair(blocks - 1, 2);
    Seal(p);
    return p;
}

}  // namespace sgbbt
