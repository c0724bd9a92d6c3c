#include "schemes/mtk/MtkLayout.h"

#include <cstring>

#include "ProgAPI.h"
#include "bbm/ecc/MtkSpareEcc.h"
#include "ose.h"

namespace mtk {

// ---- placement ----

uint32_t SkipPlace(const BadBlockMgr& s, uint32_t d, uint32_t base, uint32_t index) {
    if (base == kNoBlock || static_cast<uint64_t>(base) + index > 0xFFFFFFFFu) return kNoBlock;
    return s.GoodBlockOf(d, base + index, base);
}

uint32_t CountBad(const BadBlockMgr& s, uint32_t d, uint64_t first, uint64_t end) {
    uint32_t n = 0;
    const uint32_t listed = s.m_bad_list[d] ? s.m_bad_listed[d] : 0;
    for (uint32_t i = 0; i < listed && i < s.m_bad_list_cap; ++i) {
        const uint32_t b = s.m_bad_list[d][i].block;
        if (first <= b && b < end) ++n;
    }
    return n;
}

uint32_t ReservedBase(const uint32_t* map, uint32_t map_len, uint32_t start, uint32_t size, uint32_t max_blocks) {
    const uint64_t from = max_blocks ? start : static_cast<uint64_t>(start) + size - 1;
    const uint32_t phys = MapEntry(map, map_len, from);
    if (phys == kNoBlock) return kNoBlock;
    const uint64_t base = static_cast<uint64_t>(phys) + (max_blocks ? max_blocks : 1);
    return base >= kNoBlock ? kNoBlock : static_cast<uint32_t>(base);
}

void PlaceRun(const BadBlockMgr& s, uint32_t d, uint32_t* map, uint32_t first, uint32_t count, uint32_t base) {
    for (uint32_t i = 0; i < count; ++i) map[first + i] = SkipPlace(s, d, base, i);
}

// ---- file-system regions ----

bool ImageLe32(FlashProgAPI* host, uint64_t offset, bool swap16, uint32_t& value) {
    uint8_t b[4] = {0, 0, 0, 0};
    if (offset > 0xFFFFFFFFull - 3 || host->ImageDataGet(static_cast<uint32_t>(offset), b, 4) < 4) return false;
    value = ImageBytesLe32(b, swap16);
    return true;
}

uint32_t ImageFsTable::Entry(uint32_t i) const {
    uint32_t value = 0;
    return ImageLe32(m_host, m_offset + 4ull * i, m_swap16, value) ? value : 0;
}

namespace {

// Hands out pattern blocks in region order, each region once.
class PatternBlocks {
public:
    PatternBlocks(const BadBlockMgr& s, uint32_t d, const FsRegions& fs, uint32_t* map, bool trace)
        : m_s(s), m_d(d), m_fs(fs), m_map(map), m_trace(trace) {}

    // Regions from the first without a pattern block up to r - 1.
    void GiveBefore(uint32_t r) {
        for (; m_next < r && m_next < m_fs.regions; ++m_next) {
            const uint32_t logical = m_fs.first_logical + m_fs.blocks + m_next;
            m_map[logical] = SkipPlace(m_s, m_d, m_fs.first_block + kRegionBlocks * m_next, 0);
            if (m_trace)
                dbgprintf("Make Pattern blk %d ==> %d\n", static_cast<int>(logical), static_cast<int>(m_map[logical]));
        }
    }

private:
    const BadBlockMgr& m_s;
    uint32_t m_d;
    const FsRegions& m_fs;
    uint32_t* m_map;
    bool m_trace;
    uint32_t m_next = 0;
};

// The region an FS logical position belongs to: the number of regions whose
// cumulative room (u32 sums of 244 less their bad blocks) is at most v.
uint32_t RegionOf(uint32_t v, const uint32_t* bad_in_region, uint32_t regions) {
    uint32_t cumulative = 0, t = 0;
    for (uint32_t r = 0; r < regions; ++r) {
        cumulative += kRegionRoom - bad_in_region[r];
        if (cumulative <= v) ++t;
    }
    return t;
}

}  // namespace

FsWalk MapFsRegions(const BadBlockMgr& s, uint32_t d, const FsRegions& fs, const FsBlockTable& table, uint32_t* map,
                    uint32_t* bad_in_region, bool trace) {
    for (uint32_t r = 0; r < fs.regions; ++r) {
        const uint64_t start = fs.first_block + static_cast<uint64_t>(kRegionBlocks) * r;
        bad_in_region[r] = CountBad(s, d, start, start + kRegionBlocks);
        if (trace)
            dbgprintf("m_BadBlksInRegion[%d][%d] = %d\n", static_cast<int>(d), static_cast<int>(r),
                      static_cast<int>(bad_in_region[r]));
    }

    PatternBlocks patterns(s, d, fs, map, trace);
    FsWalk result = FsWalk::kPlaced;
    bool any = false;
    uint32_t current = 0, used = 0;
    for (uint32_t i = 0; i < fs.blocks; ++i) {
        const uint32_t t = RegionOf(table.Entry(i), bad_in_region, fs.regions);
        if (t >= fs.regions || (any && t < current)) {
            result = FsWalk::kTableDoesNotFit;
            break;
        }
        if (!any || t > current) {
            // The regions passed over hold no FS block but keep their pattern blocks.
            patterns.GiveBefore(t + 1);
            used = 0;
        }
        any = true;
        current = t;
        ++used;
        const uint32_t region_start = fs.first_block + kRegionBlocks * t;
        const uint32_t block = SkipPlace(s, d, region_start, used);
        if (block == kNoBlock || block - region_start >= kRegionBlocks) {
            result = FsWalk::kTableDoesNotFit;
            break;
        }
        map[fs.first_logical + i] = block;
    }
    patterns.GiveBefore(fs.regions);
    return result;
}

// ---- spare layouts ----

SpareFormat SpareFormatOf(const BadBlockMgr& s) { return SpareFormat{s.m_page_size == 2048, s.m_spare_sz_bytes}; }

namespace {

constexpr uint32_t kSector = 512;

uint32_t Sectors(const SpareFormat& f, bool pattern) { return f.large ? (pattern ? f.pattern_sectors : 4) : 1; }

}  // namespace

void SetSpareAreaValues(const SpareFormat& f, const uint8_t* main, uint8_t* spare, bool pattern, int value) {
    const uint32_t sectors = Sectors(f, pattern);
    for (uint32_t i = 0; i < sectors; ++i) {
        const uint32_t at = pattern ? (f.large ? 8 + 16 * i : 0) : (f.large ? 44 + 4 * i : 8);
        GetECCVal(main + kSector * i, spare + at);
    }
    if (pattern) {
        if (f.pattern_value) StoreLe32(spare + (f.large ? 4 : 12), static_cast<uint32_t>(value));
        return;
    }
    // The target checks the sum in the last two spare bytes, whatever the bus width.
    uint32_t sum = 0;
    for (uint32_t h = 0; h + 1 < f.spare_bytes / 2; ++h) sum += spare[2 * h] | spare[2 * h + 1] << 8;
    StoreLe16(spare + f.spare_bytes - 2, sum);
}

void SetSpareAreaValues_Ver2(const SpareFormat& f, const uint8_t* main, uint8_t* spare, bool pattern, int) {
    const uint32_t sectors = Sectors(f, pattern);
    for (uint32_t i = 0; i < sectors; ++i) {
        uint8_t* q = spare + 8 + 16 * i;
        make_ecc_256_ECC2(q, main + kSector * i);
        make_ecc_256_ECC2(q + 3, main + kSector * i + kSector / 2);
        if (pattern) make_ecc_8_ECC2(q + 6, q - 8);
    }
}

// ---- generated pages ----

void PatchBootPage(uint8_t* page, const uint32_t* map, uint32_t map_len, uint32_t first, uint32_t end) {
    for (uint32_t record = 0; record < 8; ++record)
        for (uint32_t j = 1; j <= 6; ++j) {
            const uint64_t l = static_cast<uint64_t>(first) + j;
            StoreLe16(page + 64 * record + 50 + 2 * (j - 1), l < end ? MapEntry(map, map_len, l) : 0);
        }
}

void PatchListSlots(uint8_t* page, const ListSlot (&slots)[10]) {
    for (uint32_t i = 0; i < 10; ++i) {
        uint8_t* slot = page + 16 * i;
        if (slots[i].image) continue;
        StoreLe32(slot + 8, slots[i].has_block ? slots[i].block : 0);
        if (slots[i].tag) std::memcpy(slot + 12, slots[i].tag, 4);
    }
}

bool PatchNextBlockList(uint8_t* page, uint32_t page_index, uint32_t entries_per_page, const uint32_t* map,
                        uint32_t map_len, uint32_t start, uint32_t size) {
    const uint64_t c = static_cast<uint64_t>(page_index) * entries_per_page;
    if (c > size) return false;
    const uint64_t count = size - c < entries_per_page ? size - c : entries_per_page;
    for (uint64_t x = 0; x < count; ++x) StoreLe32(page + 4 * x, MapEntry(map, map_len, start + c + 1 + x));
    return true;
}

void PatchPatternPage(uint8_t* page, uint32_t value) {
    StoreLe32(page + 64, value);
    StoreLe32(page + 320, value);
}

void PatchFotaHeader(uint8_t* page) { std::memcpy(page, kFotaHeader, sizeof kFotaHeader - 1); }

SpaceEntry SpaceEntryOf(const uint32_t* map, uint32_t map_len, uint32_t start, uint32_t size, uint32_t max_blocks) {
    SpaceEntry e;
    e.first = MapEntry(map, map_len, start);
    e.last = MapEntry(map, map_len, static_cast<uint64_t>(start) + size - 1);
    e.reserved_end = max_blocks ? e.first + max_blocks - 1 : e.last;
    return e;
}

void PatchSpacePage(uint8_t* page, uint32_t count, const SpaceEntry (&entries)[14], const uint8_t (&slot)[16]) {
    StoreLe32(page + 4, count);
    for (uint32_t i = 0; i < 14; ++i) {
        uint8_t* e = page + (i < 10 ? 8 + 12 * i : 144 + 12 * (i - 10));
        StoreLe32(e, entries[i].first);
        StoreLe32(e + 4, entries[i].last);
        StoreLe32(e + 8, entries[i].reserved_end);
    }
    std::memcpy(page + 128, slot, sizeof slot);
    std::memset(page + 192, 0, 268 - 192);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += LoadLe32(page + 4 * w);
    StoreLe32(page + 268, sum);
}

}  // namespace mtk
