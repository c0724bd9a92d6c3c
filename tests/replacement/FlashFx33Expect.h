// What a FlashFX 3.3 table page holds, built from the table's definition in
// the tests' own terms: the dBBM5.00 table with a bitwise CRC-32, and the
// BCM5892 controller's spare bytes from the bit-by-bit software ECC. Shared
// by the scheme tests and the nandjob runs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/ecc/NandSwEccReference.h"

namespace fx33 {

// The CRC-32 of zlib, one bit at a time.
inline uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

inline void Put(std::vector<uint8_t>& t, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) t[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct TableFields {
    uint32_t dev_blocks;
    uint32_t pages;
    uint32_t m;  // blocks allowed bad; the table has m + 2 slots
    uint32_t serial;
    uint8_t shift;                       // byte 18
    uint32_t next;                       // the next header block
    std::map<uint32_t, uint32_t> slots;  // slot number (1 ..) -> value; the rest free
};

// The table in the byte order of an 8-bit device.
inline std::vector<uint8_t> Table(const TableFields& f) {
    const uint32_t r = f.m + 2;
    std::vector<uint8_t> t(4 * r + 48, 0xFF);
    std::memcpy(t.data(), "dBBM5.00", 8);
    Put(t, 8, f.serial, 4);
    Put(t, 12, 12, 4);
    Put(t, 16, f.pages, 2);
    t[18] = f.shift;
    t[19] = 0;
    Put(t, 20, r, 2);
    Put(t, 22, 0, 2);
    Put(t, 24, f.dev_blocks - r, 4);
    Put(t, 28, r, 4);
    Put(t, 32, 1, 4);
    Put(t, 36, f.next, 3);
    t[39] = 0;
    Put(t, 40, 0, 4);
    Put(t, 44, 0, 4);
    for (const auto& s : f.slots) Put(t, 44 + 4 * s.first, s.second, 4);
    Put(t, 44, Crc32(t.data(), t.size()), 4);
    return t;
}

// Where the controller's bytes go in the spare area.
struct SpareSpec {
    uint32_t signature_at;
    uint32_t status_at;
    uint32_t ecc_at;
    uint32_t covered;  // leading spare bytes under the spare ECC
};

// Adds the controller's spare bytes to a page in 8-bit order, in the order
// the controller defines them: signature, status, sector codes, then the
// code over the covered bytes as they stand.
inline void AddSpare(std::vector<uint8_t>& page, uint32_t main, const SpareSpec& s) {
    uint8_t* spare = page.data() + main;
    const uint8_t sig[4] = {0x42, 0x64, 0xD9, 0x12};
    std::memcpy(spare + s.signature_at, sig, 4);
    spare[s.status_at] = 0x0F;
    const uint32_t n = main / 512;
    for (uint32_t j = 0; j < n; ++j)
        swref::SectorBytes(swref::Code(page.data() + 512 * j, 512), spare + s.ecc_at + 3 * j);
    std::vector<uint8_t> covered(512, 0xFF);
    std::memcpy(covered.data(), spare, s.covered);
    swref::SpareBytes(swref::Code(covered.data(), 512), spare + s.ecc_at + 3 * n);
}

// Empty when the bytes agree, else where they first differ.
inline std::string Diff(const uint8_t* got, const uint8_t* want, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (got[i] != want[i]) {
            char t[64];
            std::snprintf(t, sizeof t, "byte %zu: %02X, expected %02X", i, got[i], want[i]);
            return t;
        }
    return "";
}
inline std::string Diff(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + ", expected " + std::to_string(want.size());
    return Diff(got.data(), want.data(), got.size());
}

}  // namespace fx33
