// The DPS boot header fields and the page the scheme makes of a header
// page for one socket: the expected pages of the scheme and nandjob tests.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tests/ecc/Ecc256WordReference.h"

namespace dpstest {

constexpr size_t kFieldCount = 15;
using Fields = std::array<uint32_t, kFieldCount>;

inline size_t FieldAt(size_t j) { return (j < 9 ? 104 : 120) + 48 * j; }

// The header of the image's four last blocks.
struct Header {
    uint32_t block;  // at 52
    uint32_t count;  // at 68
    Fields fields;   // block fields 0 .. 14
    uint32_t last;   // block field 15, at 840
};

inline Fields Ascending() {
    Fields f{};
    for (size_t j = 0; j < kFieldCount; ++j) f[j] = 64 * static_cast<uint32_t>(j + 1);
    return f;
}

inline Fields Plus(Fields f, size_t from, uint32_t by) {
    for (size_t j = from; j < kFieldCount; ++j) f[j] += by;
    return f;
}

// The header's fields written into a page.
inline void PutHeader(std::vector<uint8_t>& page, const Header& h) {
    auto put = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) page[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(52, h.block);
    put(68, h.count);
    for (size_t j = 0; j < kFieldCount; ++j) put(FieldAt(j), h.fields[j]);
    put(840, h.last);
}

// The image page with the wanted fields and the four unit codes, computed
// bit by bit.
inline std::vector<uint8_t> WantPage(std::vector<uint8_t> page, const Header& h) {
    PutHeader(page, h);
    for (size_t u = 0; u < 4; ++u) {
        std::vector<uint16_t> w(256);
        for (size_t m = 0; m < 256; ++m)
            w[m] = static_cast<uint16_t>(page[528 * u + 2 * m] | page[528 * u + 2 * m + 1] << 8);
        const uint32_t code = ecc256ref::Reference(w);
        for (size_t i = 0; i < 3; ++i) page[528 * u + 518 + i] = static_cast<uint8_t>(code >> (8 * i));
    }
    return page;
}

}  // namespace dpstest
