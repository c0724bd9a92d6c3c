// The table pages of the table-block replacement schemes as their targets
// read them, built from their definitions: the Windows CE style BBFI stream,
// the WSP NAND Training table pages and the HiFFS map sector. For the scheme
// tests and the nandjob tests.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "../ecc/Ecc512Reference.h"
#include "../ecc/WspParityReference.h"

namespace tbpages {

using Bytes = std::vector<uint8_t>;

// A device page: main and spare words of word_bytes bytes (2: a 16-bit bus).
struct Shape {
    uint32_t main_words;
    uint32_t spare_words;
    uint32_t word_bytes;
    uint32_t pages;
    uint32_t dev_blocks;

    uint32_t MainBytes() const { return main_words * word_bytes; }
    uint32_t PageBytes() const { return (main_words + spare_words) * word_bytes; }
};

// The BBFI stream (device pages 1 on of the table block): pages of W 16-bit
// main slots and S spare slots, the count first, block j's entry at
// 2 + 2 (j + ((j + 1) / W) S), a full section's spare at 2 (k + 1) W + 2 k S
// with the code over the 512 bytes W B before it, taken over the finished
// count and entries; everything else 0xFF. spare0: the spare bytes of the
// image's first page.
inline Bytes BbfiStream(const Shape& g, uint32_t count, const std::map<uint32_t, uint32_t>& entries,
                        const uint8_t* spare0) {
    const uint64_t w = g.main_words, s = g.spare_words, wb = g.MainBytes(), sb = g.PageBytes() - g.MainBytes();
    Bytes st(static_cast<size_t>(g.pages - 1) * g.PageBytes(), 0xFF);
    auto put = [&](uint64_t at, uint32_t v) {
        st[at] = static_cast<uint8_t>(v);
        st[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put(0, count);
    for (const auto& e : entries) put(2 + 2 * (e.first + ((e.first + 1) / w) * s), e.second);
    for (uint64_t k = 0; (k + 1) * w - 2 <= g.dev_blocks - 1; ++k) {
        const uint64_t q = 2 * (k + 1) * w + 2 * k * s;
        std::copy(spare0, spare0 + sb, st.begin() + q);
        const std::array<uint8_t, 3> code = ecctest::Ecc512Reference(&st[q - wb]);
        std::copy(code.begin(), code.end(), st.begin() + q + 8);
    }
    return st;
}

// What one DUT's WSP table block holds in page `page`, from the image page
// of that logical block: in 8-bit byte order the next free reserved block in
// bytes 12-13 of page 0, the bit mask from byte 0 of page 3, the table from
// byte 0 of pages 4 on (half a main area each), then on pages of more than
// 512 main words the parity of the first 2,048 main bytes in the spare; any
// other page is the image's.
inline Bytes WspTablePage(const Shape& g, Bytes pg, uint32_t page, uint32_t next, const Bytes& mask,
                          const Bytes& table) {
    const uint32_t h = g.MainBytes() / 2;
    const bool built = page == 0 || page == 3 || (page >= 4 && (page - 4) * h < table.size());
    if (!built) return pg;
    auto swap = [&] {
        if (g.word_bytes == 2)
            for (size_t i = 0; i + 1 < pg.size(); i += 2) std::swap(pg[i], pg[i + 1]);
    };
    swap();
    if (page == 0) {
        pg[12] = static_cast<uint8_t>(next);
        pg[13] = static_cast<uint8_t>(next >> 8);
    } else if (page == 3) {
        std::copy(mask.begin(), mask.end(), pg.begin());
    } else {
        const size_t from = (page - 4) * h, n = std::min<size_t>(h, table.size() - from);
        std::copy(table.begin() + from, table.begin() + from + n, pg.begin());
    }
    if (g.main_words > 512) ecctest::WspSpareReference(pg.data(), pg.data() + g.MainBytes());
    swap();
    return pg;
}

// The WSP bit mask and table of a DUT's listed blocks below the reserved
// area: bit b mod 8 of byte b / 8 cleared, and each block 16-bit little-endian
// in list order (the table left erased for a DUT failed on its overflow).
inline void WspMaskAndTable(const std::vector<uint32_t>& listed, uint32_t rba_start, bool table_built, Bytes& mask,
                            Bytes& table) {
    size_t at = 0;
    for (uint32_t b : listed) {
        if (b >= rba_start) continue;
        mask[b / 8] = static_cast<uint8_t>(mask[b / 8] & ~(1u << (b % 8)));
        if (!table_built) continue;
        table[at++] = static_cast<uint8_t>(b);
        table[at++] = static_cast<uint8_t>(b >> 8);
    }
}

// HiFFS map entries other than a free pool block's.
constexpr uint32_t kHiffsFree = 0x00FFFFFF, kHiffsMapBlock = 0x00FFFFFC, kHiffsBad = 0x00FFFFF9,
                   kHiffsUnused = 0xFFFFFFFF;

// A HiFFS map page: signature, copy byte, zeros, an entry per pool block
// (entries: the ones that are not free, by entry number), unused entries,
// zeros and the sum of the 127 words before it; the rest of the page erased.
inline Bytes HiffsSector(uint32_t page_bytes, uint32_t pool_blocks, uint8_t copy,
                         const std::map<uint32_t, uint32_t>& entries) {
    Bytes s(page_bytes, 0xFF);
    std::fill(s.begin(), s.begin() + 512, 0x00);
    const uint8_t sig[4] = {0x0E, 0xC7, 0xB3, 0x5D};
    std::copy(sig, sig + 4, s.begin());
    s[4] = copy;
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    for (uint32_t e = 0; e < 120; ++e) {
        const auto it = entries.find(e);
        put(12 + 4 * e, it != entries.end() ? it->second : e < pool_blocks ? kHiffsFree : kHiffsUnused);
    }
    uint64_t sum = 0;
    for (size_t o = 0; o < 508; o += 4)
        sum += s[o] | s[o + 1] << 8 | s[o + 2] << 16 | static_cast<uint64_t>(s[o + 3]) << 24;
    put(508, static_cast<uint32_t>(sum));
    return s;
}

}  // namespace tbpages
