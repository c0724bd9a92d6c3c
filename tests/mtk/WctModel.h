// The WCT layouts as the tests build them: the settings of a layout by
// name, and synthetic images that carry the FDM4 map table, the FDM5 code
// block table and FDM5 region headers. Shared by the scheme-level and the
// end-to-end tests.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "MtkModel.h"

namespace wcttest {

using mtktest::Bytes;
using mtktest::kNone;

constexpr uint32_t kFdm4 = 0x400;
constexpr uint32_t kFdm5 = 0x500;

struct Partition {
    uint32_t start;
    uint32_t size;
    uint32_t attr = 0;
    uint32_t max = 0;
};

// Every setting a WCT layout can read (those of the other mode are set too:
// the scheme must not ask for them).
struct Config {
    uint32_t fmd = kFdm4;
    uint32_t ecc = 1;  // "ECC Version"
    uint32_t feature = 3;
    uint32_t map_offset = 0;
    uint32_t fs_start = kNone;  // "FielSystem Start Block"
    uint32_t fs_start_p = 0;
    uint32_t fs_blocks_p = 0;
    std::vector<Partition> parts;
    uint32_t ex_block = 0x00090008;  // "Ex-Header Block": blocks 8 and 9
    uint32_t ex_addr = 0x40;
    int max_partitions = -1;  // -1: parts.size()
};

// The settings by name.
inline std::vector<std::pair<std::string, uint32_t>> ConfigSettings(const Config& c) {
    std::vector<std::pair<std::string, uint32_t>> out = {
        {"FMD Version", c.fmd},
        {"ECC Version", c.ecc},
        {"Feature set", c.feature},
        {"Map Table Offset", c.map_offset},
        {"Ex-Header Block", c.ex_block},
        {"Ex-Header Addr", c.ex_addr},
        {"FielSystem Start Block", c.fs_start},
        {"FielSystem Start Physical Block", c.fs_start_p},
        {"FileSystem Physical number of Blocks", c.fs_blocks_p},
        {"Max Partitions",
         c.max_partitions < 0 ? static_cast<uint32_t>(c.parts.size()) : static_cast<uint32_t>(c.max_partitions)}};
    for (size_t i = 0; i < 16; ++i) {
        const Partition p = i < c.parts.size() ? c.parts[i] : Partition{kNone, 0};
        const std::string n = "MTK Partition " + std::to_string(i) + " ";
        out.push_back({n + "Start", p.start});
        out.push_back({n + "Size", p.size});
        out.push_back({n + "Attribute", p.attr});
        out.push_back({n + "Max Blks", p.max});
    }
    return out;
}

// ---- images ----

// The geometry of the scheme-level tests: 2048 main and 64 spare bytes a
// page, 4 pages a block.
constexpr uint32_t kMain = 2048;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPpb = 4;
constexpr uint32_t kBlockBytes = kPpb * kPageBytes;

// A little-endian u32 at a plain image offset; on a 16-bit device the image
// holds it in bus words, the two bytes of each exchanged.
inline void Put32(Bytes& img, size_t at, uint32_t v, bool swap16 = false) {
    if (img.size() < at + 4) img.resize(at + 4, 0xFF);
    for (size_t k = 0; k < 4; ++k) img[at + (swap16 ? k ^ 1 : k)] = static_cast<uint8_t>(v >> (8 * k));
}

// Data address a (main bytes only) as a plain image offset, byte by byte.
inline size_t PlainOf(size_t a) { return a / kMain * kPageBytes + a % kMain; }

inline void PutData32(Bytes& img, size_t a, uint32_t v, bool swap16 = false) {
    for (size_t k = 0; k < 4; ++k) {
        const size_t at = PlainOf(a + (swap16 ? k ^ 1 : k));
        if (img.size() <= at) img.resize(at + 1, 0xFF);
        img[at] = static_cast<uint8_t>(v >> (8 * k));
    }
}

// The FDM5 code block table: entry k at data address map_offset + 4 + 4k.
inline void PutCodeTable(Bytes& img, uint32_t map_offset, const std::vector<uint32_t>& entries, bool swap16 = false) {
    for (size_t k = 0; k < entries.size(); ++k) PutData32(img, map_offset + 4 + 4 * k, entries[k], swap16);
}

// One FDM5 region: its header at the start of logical block first, the
// region table behind it; entries as (physical block, group).
struct RegionSpec {
    uint32_t first;
    uint32_t header_blocks;
    uint32_t groups;
    uint32_t data;
    uint32_t reserved_start;
    uint32_t table_size;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    int physical = -1;  // PhysicalBlkNum; -1: entries.size()
};

inline void PutRegion(Bytes& img, const RegionSpec& r, bool swap16 = false, size_t block_bytes = kBlockBytes) {
    const size_t at = static_cast<size_t>(r.first) * block_bytes;
    const uint32_t physical =
        r.physical < 0 ? static_cast<uint32_t>(r.entries.size()) : static_cast<uint32_t>(r.physical);
    const uint32_t words[12] = {r.header_blocks, r.groups,     physical, r.data, 0xA5A5A5A5u, r.reserved_start,
                                0x5A5A5A5Au,     r.table_size, 1,        2,      3,           4};
    for (size_t w = 0; w < 12; ++w) Put32(img, at + 4 * w, words[w], swap16);
    for (size_t i = 0; i < r.entries.size(); ++i)
        Put32(img, at + 48 + 4 * i, r.entries[i].first << 8 | r.entries[i].second, swap16);
}

}  // namespace wcttest
