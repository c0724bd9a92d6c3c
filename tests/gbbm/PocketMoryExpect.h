// Expected bytes of the PocketMory pages, built from the formats field by
// field (independently of the scheme's builders): the VFL context page and
// the spare area of a generated page, whose parities come from the
// bit-serial reference of the code tests.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/ecc/PocketMoryParityReference.h"
#include "tests/gbbm/GbbmExpect.h"

namespace pmtest {

using gbbmtest::Bytes;
using gbbmtest::Le16;
using gbbmtest::Le32;

constexpr size_t kMain = 2048;
constexpr size_t kPageBytes = 2112;

inline void PutParity(Bytes& b, size_t at, const uint8_t* data, size_t n) {
    const auto p = ecctest::PocketMoryParityReference(data, n);
    for (size_t i = 0; i < p.size(); ++i) b[at + i] = p[i];
}

// The 64 spare bytes of a generated page over the 2048 main bytes at main.
inline Bytes SpareOf(const uint8_t* main, bool context_page) {
    Bytes s(64, 0xFF);
    s[1] = 0x00;
    if (context_page) s[8] = 0x00;  // meta byte 4
    for (size_t i = 0; i < 4; ++i) {
        PutParity(s, 16 + 8 * i, main + 512 * i, 512);
        s[16 + 8 * i + 7] = 0x00;
    }
    Bytes meta(512, 0xFF);
    for (size_t i = 0; i < 44; ++i) meta[i] = s[4 + i];
    PutParity(s, 48, meta.data(), meta.size());
    s[55] = 0x00;
    for (size_t i = 0; i < 8; ++i) s[56 + i] = s[48 + i];
    return s;
}

// The fields of one VFL context record as a test states them.
struct Record {
    uint32_t bank = 0;
    uint32_t list_base = 0;  // S(7) / pairing factor
    uint32_t index = 3;
    uint32_t bad_count = 0;
    uint32_t bad_units = 0;
    std::vector<uint32_t> table;    // entries from 0 on; the rest 0
    std::vector<uint32_t> cleared;  // blocks whose group bit is clear
    std::vector<uint8_t> status = {0xFF, 0xFF, 0xFF, 0xFF};
};

// Main and spare bytes of the VFL context page holding r.
inline Bytes ContextPage(const Record& r) {
    Bytes p(kPageBytes, 0x00);
    Le32(p, 0, r.bank);
    for (size_t i = 0; i < 65; ++i) Le16(p, 4 + 2 * i, i < 10 ? r.list_base + i : 0xFFFF);
    Le16(p, 134, 0);
    Le32(p, 136, 0xFFFFFFFFu);
    Le32(p, 140, r.index);
    Le16(p, 144, r.bad_count);
    Le16(p, 150, r.bad_units);
    for (size_t i = 0; i < r.table.size(); ++i) Le16(p, 152 + 2 * i, r.table[i]);
    for (size_t i = 0; i < 256; ++i) p[1752 + i] = 0xFF;
    for (uint32_t x : r.cleared) p[1752 + x / 64] = static_cast<uint8_t>(p[1752 + x / 64] & ~(1u << (7 - (x / 8) % 8)));
    for (size_t i = 0; i < 4; ++i) p[2008 + i] = r.status[i];
    const Bytes spare = SpareOf(p.data(), true);
    for (size_t i = 0; i < 64; ++i) p[kMain + i] = spare[i];
    return p;
}

}  // namespace pmtest
