// The pieces every MTK image scheme builds on: placement on one DUT's good
// blocks, the file-system regions with their pattern blocks, the spare
// layouts of generated pages and the generated page contents.
//
// The MTK boot ROMs and flash file systems read every multi-byte value of
// these pages little-endian (bbm/TableBytes.h).
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/TableBytes.h"

class FlashProgAPI;

namespace mtk {

constexpr uint32_t kNoBlock = BadBlockMgr::kNoBlock;

// ---- placement on the good blocks of one DUT ----
// s holds the DUT's bad-block list (ascending, as the algorithm reports it).

// The index-th good block of DUT d at or after base (index 0: the first good
// block at or after base; bad blocks below base do not count, a run of bad
// blocks is passed as a whole). kNoBlock when base is kNoBlock or the walk
// would leave 32 bits.
uint32_t SkipPlace(const BadBlockMgr& s, uint32_t d, uint32_t base, uint32_t index);

// Listed bad blocks b of DUT d with first <= b < end.
uint32_t CountBad(const BadBlockMgr& s, uint32_t d, uint64_t first, uint64_t end);

// Entry l of a block map of map_len entries; kNoBlock past its end.
inline uint32_t MapEntry(const uint32_t* map, uint32_t map_len, uint64_t l) {
    return map && l < map_len ? map[l] : kNoBlock;
}

// Where a partition placed on a reserved physical range leaves the next one:
// with max_blocks reserved, max_blocks on from the physical block of its
// first logical block; without, the block after the physical block of its
// last logical block (start + size - 1). kNoBlock when an entry it needs is
// unmapped or the sum would leave 32 bits.
uint32_t ReservedBase(const uint32_t* map, uint32_t map_len, uint32_t start, uint32_t size, uint32_t max_blocks);

// Logical blocks first .. first + count - 1 take the good blocks of DUT d at
// or after base, one each in ascending order (map must hold them).
void PlaceRun(const BadBlockMgr& s, uint32_t d, uint32_t* map, uint32_t first, uint32_t count, uint32_t base);

// ---- file-system regions ----

constexpr uint32_t kRegionBlocks = 256;
// FS blocks a region holds: this many less its bad blocks.
constexpr uint32_t kRegionRoom = 244;
// A pattern page carries its region's bad-block count plus this.
constexpr uint32_t kPatternBias = 12;

struct FsRegions {
    uint32_t first_block;    // physical block where region 0 starts; region r starts 256 r later
    uint32_t regions;        // R
    uint32_t first_logical;  // logical block of FS block 0
    uint32_t blocks;         // N; the pattern block of region r is logical first_logical + N + r
};

// The image's FS block table: entry i is the position of FS block i in the
// file system's logical space, where positions below the room of region 0
// belong to region 0, the next room's worth to region 1, and so on.
class FsBlockTable {
public:
    virtual uint32_t Entry(uint32_t i) const = 0;

protected:
    ~FsBlockTable() = default;
};

// Four image bytes as a little-endian u32. With swap16 (a 16-bit device,
// whose image holds bus words) the two bytes of each 16-bit word are
// exchanged first.
inline uint32_t ImageBytesLe32(const uint8_t* b, bool swap16) {
    if (!swap16) return LoadLe32(b);
    return uint32_t(b[1]) | uint32_t(b[0]) << 8 | uint32_t(b[3]) << 16 | uint32_t(b[2]) << 24;
}

// ImageBytesLe32 of the four bytes at a plain image offset (spare bytes of
// every page counted). False, value untouched, when the host cannot deliver
// all four bytes.
bool ImageLe32(FlashProgAPI* host, uint64_t offset, bool swap16, uint32_t& value);

// An FS block table of little-endian u32 entries from a plain image offset
// on. An entry the host cannot deliver reads 0.
class ImageFsTable final : public FsBlockTable {
public:
    ImageFsTable(FlashProgAPI* host, uint64_t offset, bool swap16 = false)
        : m_host(host), m_offset(offset), m_swap16(swap16) {}
    uint32_t Entry(uint32_t i) const override;

private:
    FlashProgAPI* m_host;
    uint64_t m_offset;
    bool m_swap16;
};

enum class FsWalk { kPlaced, kTableDoesNotFit };

// Places the FS area of DUT d into map (which must hold first_logical + N + R
// entries) and stores each region's bad blocks in bad_in_region[0 .. R-1].
// The first good block of a region is its pattern block; the FS blocks the
// table gives a region take its following good blocks in table order. A
// table entry that goes back to a lower region than the one before, names a
// region at or after R, or would put a block past the end of its region
// stops the placement: kTableDoesNotFit, with that FS block and all later
// ones left kNoBlock. Every region receives its pattern block in any case.
// With trace set the walk posts the debug lines of "MTK File Trans format".
FsWalk MapFsRegions(const BadBlockMgr& s, uint32_t d, const FsRegions& fs, const FsBlockTable& table, uint32_t* map,
                    uint32_t* bad_in_region, bool trace);

// ---- spare layouts of generated pages ----

// A large page has four 512-byte sectors, any other page one (its first 512
// main bytes). The layouts need a 64-byte spare on a large page, 16 bytes on
// a small one.
struct SpareFormat {
    bool large;
    uint32_t spare_bytes;  // S: spare words x bytes per word
    // Sectors of a large page that carry codes on a pattern page: the
    // file-transfer layouts code two, the WCT layout all four.
    uint32_t pattern_sectors = 2;
    // Version 1: a pattern page carries its value (the WCT FDM5 layout's
    // mapping-table pages do not).
    bool pattern_value = true;
};
// The file-transfer layouts: a large page has 2048 main words.
SpareFormat SpareFormatOf(const BadBlockMgr& s);

// Version 1 (GetECCVal per sector). Normal: the sector codes at spare bytes
// 44 + 4i (large) or 8 (small), then at S - 2 the 16-bit sum of the
// little-endian halfwords 0 .. S/2 - 2 (the image's spare bytes and the codes
// just written). Pattern: the codes of the pattern sectors at 8 + 16i and
// value as u32 at 4 (large), or the code at 0 and value at 12 (small); no
// sum. All other spare bytes stay as they are.
void SetSpareAreaValues(const SpareFormat& f, const uint8_t* main, uint8_t* spare, bool pattern, int value);

// Version 2 (make_ecc_256_ECC2 per half sector): sector i's two codes at
// spare bytes q .. q + 5, q = 8 + 16i, for four sectors (large, normal), the
// pattern sectors (large, pattern) or one (small). In pattern mode also
// make_ecc_8_ECC2 of the eight spare bytes in front of q at q + 6. No sum;
// value is not used.
void SetSpareAreaValues_Ver2(const SpareFormat& f, const uint8_t* main, uint8_t* spare, bool pattern, int value);

// ---- generated pages (main bytes; the caller rebuilds the spare) ----

// Boot page: in each of the eight 64-byte records at the start of the page,
// bytes 50 + 2(j - 1), j = 1 .. 6, hold the low 16 bits of map[first + j]
// when first + j < end, else 0.
void PatchBootPage(uint8_t* page, const uint32_t* map, uint32_t map_len, uint32_t first, uint32_t end);

constexpr char kTagEnfb[] = "ENFB";  // partition with a next-block list
constexpr char kTagResb[] = "RESB";  // partition on a reserved range

// One 16-byte slot of a partition list page; its bytes 0-7 keep the image.
struct ListSlot {
    bool has_block;  // bytes 8-11: block as u32 when set, else 0
    uint32_t block;
    const char* tag;     // bytes 12-15: four characters, or null to keep the image's bytes
    bool image = false;  // the whole slot keeps the image's bytes
};
// Ten slots at bytes 16i; the caller writes the partition count at byte 160.
void PatchListSlots(uint8_t* page, const ListSlot (&slots)[10]);

// Page page_index of the next-block list of a partition of size logical
// blocks from start, entries_per_page u32 entries per page: with
// c = page_index x entries_per_page, entry x is map[start + c + 1 + x] for
// the min(entries_per_page, size - c) entries of the page (the list names
// start + 1 .. start + size); bytes behind them stay. Answers false, page
// untouched, when c > size: such pages are not generated.
bool PatchNextBlockList(uint8_t* page, uint32_t page_index, uint32_t entries_per_page, const uint32_t* map,
                        uint32_t map_len, uint32_t start, uint32_t size);

// Pattern page: value as u32 at main bytes 64 and 320.
void PatchPatternPage(uint8_t* page, uint32_t value);

// FOTA super block page 0: the header text at bytes 0-30, without terminator.
constexpr char kFotaHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
void PatchFotaHeader(uint8_t* page);

// One 12-byte entry of the FOTA space page (all zero for a partition not listed).
struct SpaceEntry {
    uint32_t first;         // physical block of the partition's first block
    uint32_t last;          // physical block of its last block
    uint32_t reserved_end;  // last block of its reserved range
};
// The entry of a partition of size logical blocks from start: its reserved
// range ends max_blocks - 1 after its first block, or without max_blocks
// with its last block.
SpaceEntry SpaceEntryOf(const uint32_t* map, uint32_t map_len, uint32_t start, uint32_t size, uint32_t max_blocks);
// FOTA space page: count at bytes 4-7, entries 0-9 at 8 + 12i, the 16-byte
// slot at 128, entries 10-13 at 144 + 12(i - 10), zeros at 192-267 and at 268
// the u32 sum of the 67 little-endian words at bytes 0-267 (bytes 0-3, the
// image's, included). Bytes 0-3 and from 272 on stay.
void PatchSpacePage(uint8_t* page, uint32_t count, const SpaceEntry (&entries)[14], const uint8_t (&slot)[16]);

}  // namespace mtk
