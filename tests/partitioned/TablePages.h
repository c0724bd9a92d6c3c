// The table and information pages of the partition schemes that write them,
// built in the tests from the bad blocks alone, as the targets read them:
// the "Bbt0" pages in the i.MX controller's sectors and the BTSS list and
// status pages.
#pragma once
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "bbm/ecc/ImxNfcRs.h"
#include "tests/ecc/EccTestUtil.h"

namespace tablepages {

using ecctest::Bytes;

// The signatures that follow the field, with the version and two erased
// bytes; on a 16-bit bus the bytes of each word exchanged.
constexpr const char kBbt0[] = "42 62 74 30 01 FF FF";
constexpr const char kMirror[] = "31 74 62 42 01 FF FF";
constexpr const char kBbt0Wide[] = "62 42 30 74 FF 01 FF";

// A "Bbt0" page as the controller holds it: sector i is main bytes 512 i ..
// 512 i + 511 (the field: two bits per block, 00 bad), then seven spare bytes
// (the signature in sector 0, erased in the others), then the nine parity
// bytes of those 519.
inline Bytes ImxTablePage(const char* signature, const std::set<uint32_t>& bad, uint32_t main = 2048,
                          uint32_t spare = 64) {
    Bytes field(main, 0xFF), extra(spare, 0xFF);
    for (uint32_t b : bad)
        if (b / 4 < main) field[b / 4] = static_cast<uint8_t>(field[b / 4] & ~(3u << (2 * (b % 4))));
    const Bytes sig = ecctest::Hex(signature);
    std::copy(sig.begin(), sig.end(), extra.begin());
    Bytes page;
    for (uint32_t i = 0; i < main / 512; ++i) {
        Bytes sector(field.begin() + 512 * i, field.begin() + 512 * (i + 1));
        sector.insert(sector.end(), extra.begin() + 16 * i, extra.begin() + 16 * i + 7);
        uint8_t ecc[16];
        calc_ecc(sector.data(), ecc);
        page.insert(page.end(), sector.begin(), sector.end());
        page.insert(page.end(), ecc + 7, ecc + 16);
    }
    return page;
}

// ---- BTSS ----

// The BCH t = 8 generator, bit 104 down to bit 0.
constexpr const char kBtssGenerator[] = "1 15F914E0 7B0C1387 41C5C4FB 23";

// Spare bytes 4 + 14 i .. 16 + 14 i: the code of main sector i, by long
// division.
inline void PlaceBtssCodes(Bytes& page, uint32_t main, uint32_t spare) {
    const std::vector<uint8_t> g = ecctest::PolyFromHex(kBtssGenerator);
    for (uint32_t i = 0; 512 * (i + 1) <= main && 17 + 14 * i <= spare; ++i) {
        const Bytes sector(page.begin() + 512 * i, page.begin() + 512 * (i + 1));
        const Bytes code = ecctest::PackMsbFirst(ecctest::LongDivisionRemainder(ecctest::BitsOf(sector), g));
        std::copy(code.begin(), code.end(), page.begin() + main + 4 + 14 * i);
    }
}

// The CRC-16 of bytes 0 .. at - 1, low byte first.
inline void PutBtssCrc(Bytes& page, size_t at) {
    const uint16_t crc =
        ecctest::Crc16MsbFirst(Bytes(page.begin(), page.begin() + static_cast<long>(at)), 0x8005, 0x4F4E);
    page[at] = static_cast<uint8_t>(crc);
    page[at + 1] = static_cast<uint8_t>(crc >> 8);
}

inline void PutBe16(Bytes& page, size_t at, uint32_t v) {
    page[at] = static_cast<uint8_t>(v >> 8);
    page[at + 1] = static_cast<uint8_t>(v);
}

inline Bytes BtssListPage(const std::set<uint32_t>& bad, uint32_t main = 2048, uint32_t spare = 64) {
    Bytes p(main + spare, 0xFF);
    const Bytes head = ecctest::Hex("BA DD B1 0C");
    std::copy(head.begin(), head.end(), p.begin());
    PutBe16(p, 4, static_cast<uint32_t>(bad.size()));
    size_t at = 6;
    for (uint32_t b : bad) {
        PutBe16(p, at, b);
        at += 2;
    }
    PutBtssCrc(p, at);
    PlaceBtssCodes(p, main, spare);
    return p;
}

inline Bytes BtssStatusPage(size_t count, uint32_t main = 2048, uint32_t spare = 64) {
    Bytes p(main + spare, 0xFF);
    const Bytes head = ecctest::Hex("53 54 41 54 00 00 00 01 00 01 00 00 00 00 00 00");
    std::copy(head.begin(), head.end(), p.begin());
    PutBe16(p, 4, static_cast<uint32_t>(count));
    std::fill(p.begin() + 1266, p.begin() + 1270, 0x00);
    PutBtssCrc(p, 2020);
    PlaceBtssCodes(p, main, spare);
    return p;
}

}  // namespace tablepages
