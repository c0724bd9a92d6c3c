// The ICERA header and bitmap pages as the boot ROM expects them, built from
// their definitions with the bit-level code references, and the image pages
// the tests program: for the scheme tests and the nandjob tests alike.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "tests/ecc/IceraEccReference.h"

namespace iceratest {
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPageBytes = 2112;

// Byte c of page p of image block b: never 0xFF, different from block to
// block and page to page, and nonzero at the code positions.
inline uint8_t ImageByte(uint32_t b, uint32_t p, uint32_t c) {
    const uint8_t v = static_cast<uint8_t>(b * 37 + p * 11 + c * 7 + (c >> 8) + 1);
    return v == 0xFF ? 0x6B : v;
}

enum class Fill { Ff, Asymmetric };

inline Bytes ImagePage(uint32_t b, uint32_t p, Fill fill, uint32_t page_bytes = kPageBytes) {
    Bytes page(page_bytes, 0xFF);
    if (fill == Fill::Asymmetric)
        for (uint32_t c = 0; c < page_bytes; ++c) page[c] = ImageByte(b, p, c);
    return page;
}

inline void PutLe32(Bytes& page, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) page[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The slice codes stored as the boot ROM expects them. The 16-bit code of
// slice k is computed with its own two bytes as 00; the 4-bit parity of
// slice 3 covers bytes 1,584 to 2,103.
inline void PlaceCodes(Bytes& page, bool bch) {
    for (size_t k = 0; k < 4; ++k) {
        const size_t at = 2056 + 16 * k;
        if (bch) {
            const std::array<uint8_t, 8> p = ecctest::IceraBch4Reference(page.data() + 528 * k, k < 3 ? 528 : 520);
            std::copy(p.begin(), p.end(), page.begin() + static_cast<long>(at));
        } else {
            page[at] = page[at + 1] = 0;
            const uint16_t c = ecctest::IceraSliceCodeReference(page.data() + 528 * k);
            page[at] = static_cast<uint8_t>(c);
            page[at + 1] = static_cast<uint8_t>(c >> 8);
        }
    }
}

// The header checksum as defined: 14 groups b0 b1 b2 b3 of bytes 4 to 59
// weighed b1 * 65536 + b0 * 256 + b2, folded by OR, complemented.
inline uint32_t HeaderChecksum(const Bytes& page) {
    uint32_t sum = 0;
    for (size_t g = 4; g < 60; g += 4) sum += page[g + 1] * 65536u + page[g] * 256u + page[g + 2];
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) | (sum >> 16);
    return ~sum;
}

// Header page of copy c over an image page, with the starts of the boot
// copies, before its codes.
inline Bytes HeaderPage(const Bytes& image, uint32_t c, uint32_t dev_blocks, const std::array<uint32_t, 4>& boot) {
    Bytes page = image;
    PutLe32(page, 16, dev_blocks);
    page[20] = static_cast<uint8_t>(c);
    page[21] = page[22] = page[23] = 0;
    for (size_t j = 0; j < 4; ++j) PutLe32(page, 24 + 4 * j, boot[j]);
    PutLe32(page, 0, HeaderChecksum(page));
    return page;
}

// Bitmap page of a socket's bad blocks, before its codes.
inline Bytes BitmapPage(const std::set<uint32_t>& bad, uint32_t main_bytes = 2048, uint32_t page_bytes = kPageBytes) {
    Bytes page(page_bytes, 0xFF);
    std::fill(page.begin(), page.begin() + main_bytes, 0x00);
    for (uint32_t b : bad) page[b / 8] = static_cast<uint8_t>(page[b / 8] | 1u << (b % 8));
    return page;
}

inline Bytes Coded(Bytes page, bool bch) {
    PlaceCodes(page, bch);
    return page;
}

}  // namespace iceratest
