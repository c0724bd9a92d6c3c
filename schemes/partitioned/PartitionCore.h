// The partition core of the partitioned schemes: the host's partition table
// and its checks, the program-selection walk over the blocks that carry no
// partition data, the per-socket block maps (MapBlocks and its skip rule) and
// the special bad-block-mark code lists.
//
// The routines work on a PartitionTable view of a scheme's own member arrays
// and take the scheme as a BadBlockMgr, so schemes of any base class and any
// partition count use them. A typical Initialize / BadBlocksReadNotify pair:
//
//   partition::PartitionTable t = Table();           // views of m_part_start ...
//   partition::ReadPartitionTable(*this, partition::kQmpSettings, t, 1,
//                                 partition::Checks::kConsecutive);
//   partition::TakeGapsOutOfSelection(*this, t, partition::Tail::kTakeOut);
//   partition::AllocBlockMaps(*this, m_blk_map);
//   if (!m_bbmark_codes)
//       m_bbmark_codes = partition::BuildMarkCodes(*this, partition::SpareLengthCodes(*this));
//   ...
//   bool stop = BadBlockMgr::BadBlocksReadNotify();
//   if (!stop) stop = partition::MapBlocks(*this, t, m_blk_map, partition::kNotEnoughOnSkt);
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace partition {

// A Start of -1 marks a partition unused.
constexpr uint32_t kUnused = 0xFFFFFFFFu;
// The partitions of a "QMP Partition %d ..." table.
constexpr uint32_t kQmpPartitions = 16;

// A view of a partition table held in a scheme's member arrays; entry i is
// the partition whose settings carry number i + first_number.
struct PartitionTable {
    uint32_t* start;       // first device block; kUnused: the partition is unused
    uint32_t* end;         // last device block, inclusive
    uint32_t* length;      // blocks of image data
    uint32_t* size;        // end - start + 1 (u32)
    uint32_t* bad_cnt[4];  // per DUT: listed bad blocks inside each partition
    uint32_t count;
    // A fourth setting per partition, where the scheme has one (see
    // SettingNames::attribute); null: none.
    uint32_t* attribute = nullptr;
    bool Used(uint32_t i) const { return start[i] != kUnused; }
};

// The setting names of partition n, as formats with one %d.
struct SettingNames {
    const char* start;
    const char* end;
    const char* length;
    // Read after Length when the table has room for it, required as the
    // others; null: the scheme has no fourth setting.
    const char* attribute = nullptr;
};
extern const SettingNames kQmpSettings;  // "QMP Partition %d Start", ... End, ... Length
extern const SettingNames kImpSettings;  // "IMP Partition %d Start", ... End, ... Length
extern const SettingNames kSmpSettings;  // "SMP Partition %d Start", ... End, ... Length

// The lines MapBlocks posts for a partition without room for its bad blocks,
// filled with the partition index (from 0) and the socket number.
extern const char kNotEnoughOnSkt[];  // "Not enough blocks in partition %d on SKT %d \n"
extern const char kNotEnoughOnDut[];  // "Not enough blocks in partition %d on DUT%d \n"

enum class Checks {
    // Only the end-address check every partition reader makes.
    kEndOnly,
    // Also refuse tables whose selection walk and MapBlocks would wrap or
    // never fail a socket: End below Start, Length above the partition's
    // size, or a used partition after an unused one or not above the previous
    // used partition's End (used partitions follow each other from the first).
    kConsecutive,
};

// What the Start, End and Length settings count.
enum class Units {
    kBlocks,
    // Page addresses: Start and End name a page of the partition's first and
    // last block (divided by the pages per block, rounded down), Length
    // counts pages (rounded up to whole blocks).
    kPages,
};

// An optional setting whose name carries a number (format with one %d);
// false when the host has none.
bool NumberedSettingGet(FlashProgAPI* host, const char* format, uint32_t number, uint32_t* value);

// Reads Start, End and Length (and the attribute, see SettingNames) of every
// partition, one partition after the other (settings numbered from
// first_number), each one required (553
// "Missing parameter: %s"); sets size; raises 553 "Partition End Address
// exceeds device size." for an End that is not -1 and not below the device,
// and makes the checks before the next partition is read. The table's arrays
// are written as they are read, in blocks.
void ReadPartitionTable(BadBlockMgr& s, const SettingNames& names, const PartitionTable& t, uint32_t first_number,
                        Checks checks, Units units = Units::kBlocks);

// The partition checks of Checks::kConsecutive for entry i, whose settings
// are read; entries below i have passed them.
void CheckConsecutivePartition(BadBlockMgr& s, const PartitionTable& t, uint32_t i);

// The selection of the schemes that program nothing but partition data:
// every device block leaves the program selection (ascending), then each
// used partition in order switches on its data blocks Start .. Start +
// Length - 1 (ascending), after its checks: 553 "Partition Start Address is
// invalid value." for a Start negative or above the device and "Partition
// Length is invalid value." for a Start + Length negative or above it (both
// as signed 32-bit values); then, so that MapBlocks can fail a DUT and never
// maps one block twice, 553 "Partition length exceeds partition size." for a
// Length above End - Start + 1 (a partition whose End is below its Start has
// no blocks and holds Length 0 only) and 553 "Partition overlap." for blocks
// [Start, End] shared with an earlier used partition. Unused partitions
// anywhere and used ones in any order are accepted. No SectorSelectApply;
// the erase selection is never changed.
void SelectPartitionDataOnly(BadBlockMgr& s, const PartitionTable& t);

enum class Tail {
    kTakeOut,        // the blocks above the last partition's data leave the selection
    kKeepAboveLast,  // ... stay selected when the table's last partition is used
};

// Takes the blocks without partition data out of the program selection
// (map 1), walking the partitions from the last to the first: for partition
// n used, the blocks from the previous partition's data end (0 for the first)
// up to its Start - 1, and for the last partition also the blocks above its
// data (unless tail says otherwise); for an unused n whose predecessor is used,
// the blocks above that predecessor's data; with every partition unused, the
// whole device. Each range goes from its highest block down, one
// SectorSelectSet per block, clipped to the device; every n ends with a
// SectorSelectApply. Nothing is switched on and the erase selection is never
// changed.
void TakeGapsOutOfSelection(BadBlockMgr& s, const PartitionTable& t, Tail tail);

// Allocates the null maps of the four DUTs (m_dev_blocks u32 entries each,
// host buffers, every entry kNoBlock until the first MapBlocks); a host that
// has no buffer raises 553 with no_memory (null: "Not Enough Available
// Memory., NULL == m_blk_map\n").
void AllocBlockMaps(BadBlockMgr& s, uint32_t* maps[4], const char* no_memory = nullptr);
void FreeBlockMaps(BadBlockMgr& s, uint32_t* maps[4]);

// The skip rule of one partition: logical blocks first..last (inclusive) get
// the physical blocks from `phys` upward, passing in one go over each run of
// the DUT's listed bad blocks (ascending; entries below first are passed
// over). Results may lie above last and above the device.
void SkipMapPartition(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t first, uint32_t last,
                      uint32_t phys, uint32_t* map);

// A special block range (inclusive, an even number of blocks) inside which
// a partition's data go in pairs of good consecutive blocks.
struct PairRange {
    uint32_t first, last;
};

// The pair rule of one partition that holds the whole range: as the skip
// rule, but the logical blocks of the range are mapped two at a time onto
// the next two consecutive good blocks (a pair holding a bad block is given
// up whole).
void PairMapPartition(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t first, uint32_t last,
                      uint32_t phys, const PairRange& pairs, uint32_t* map);

// How MapBlocks maps and judges the partitions of a scheme.
struct MapRules {
    // The line of a partition without room for its bad blocks.
    const char* not_enough;
    // D: the image carries D blocks ahead of the partition data, so logical
    // block Start + D + k is the partition's k-th data block; the physical
    // cursor starts at Start - D.
    uint32_t data_offset = 0;
    // Bad blocks minus spare blocks compared as a signed value: a Length
    // above the partition's size always fails the DUT.
    bool signed_count = false;
    // The first partition keeps its blocks: logical l gets block l - D, none
    // when that block is bad; no count, no line, no assertion.
    bool first_in_place = false;
    // Partitions holding the whole of pairs map it with the pair rule.
    bool paired = false;
    PairRange pairs = {0, 0};
    // Also fail the DUT (with not_enough, once per partition) when a data
    // block maps above its partition's End, as the pair rule can make it.
    bool judge_map = false;
    // Called after each skipped partition's count check; answers true when
    // the host said stop.
    bool (*checked)(BadBlockMgr& s, uint32_t d, uint32_t i) = nullptr;
};

// Builds the four maps from the DUTs' bad-block lists, active or not: every
// entry kNoBlock, then each used partition in order: its bad blocks counted
// into bad_cnt; more than size - length fail the DUT with not_enough (filled
// with the partition index and the socket number) and a READ report
// (1 << d, 0, 1), the map is built all the same; End not below the device
// raises 32 "assert failed: endPart<m_dev_blocks", a Start of 0x80000000 or
// above 32 "assert failed: logBlock>=0"; then the skip rule from Start (or
// what the rules say). Answers true when the host answered a report with
// stop.
bool MapBlocks(BadBlockMgr& s, const PartitionTable& t, uint32_t* const maps[4], const MapRules& rules);
bool MapBlocks(BadBlockMgr& s, const PartitionTable& t, uint32_t* const maps[4], const char* not_enough);
// The same over other per-DUT lists (ascending, listed[d] entries), for
// schemes whose partitions count blocks in another numbering than the
// devices' bad-block lists.
bool MapBlocks(BadBlockMgr& s, const PartitionTable& t, uint32_t* const maps[4], const MapRules& rules,
               const BadBlockMgr::BadBlkTable* const lists[4], const uint32_t listed[4]);
bool MapBlocks(BadBlockMgr& s, const PartitionTable& t, uint32_t* const maps[4], const char* not_enough,
               const BadBlockMgr::BadBlkTable* const lists[4], const uint32_t listed[4]);

// The two steps of MapBlocks for partition i of DUT d over a list (ascending,
// listed entries), for schemes that map some partitions their own way:
// CountPartitionBad counts the bad blocks into bad_cnt and fails the DUT as
// MapBlocks does (answers true when the host said stop);
// AssertPartitionInDevice raises MapBlocks' two errors 32.
bool CountPartitionBad(BadBlockMgr& s, const PartitionTable& t, uint32_t d, uint32_t i, const char* not_enough,
                       const BadBlockMgr::BadBlkTable* list, uint32_t listed);
void AssertPartitionInDevice(const BadBlockMgr& s, const PartitionTable& t, uint32_t i);

// True when block is on DUT d's bad-block list.
bool ListedBad(const BadBlockMgr& s, uint32_t d, uint32_t block);

// ---- special bad-block-mark code lists ----

// A code list of `entries` codes (host buffer): 0, the end marker 15 last,
// then the mark positions by bus width and the three mark settings ("Special
// BB Mark Valid", "Bad Block Marker Offset", "Bad Block Mark Masks"):
// 8-bit: entry 0 = 3, entry 5 = 3 on 512-word pages, the offset = 3 when
// valid; 16-bit: entry 0 = 1, entry 5 = 1 on 256-word pages, the offset = 1
// when valid, and with masks 1 or 2 those entries become 3 or 5.
// Raises 553 "Not Enough Available Memory., NULL == m_bbmark_codes\n" when
// the host has no buffer, 553 "Invalid setting for \"BB Marker Offset\"" for
// an offset at or past the end marker, 553 "device data width specified
// niether 16 nor 8!?" for another bus; nothing stays allocated on an error.
uint16_t* BuildMarkCodes(BadBlockMgr& s, uint32_t entries);

// Where a scheme's list departs from the one above.
struct MarkCodeRules {
    // 8-bit bus with 512-word pages: the mark at spare byte 5 only, not at
    // spare byte 0 as well (an i.MX NAND controller's small-page layout).
    bool byte_small_page_mark5_only;
    const char* width_text;      // the 553 text for a bus other than 8 or 16 bits
    const char* no_buffer_text;  // the 553 text when the host has no buffer
};
uint16_t* BuildMarkCodes(BadBlockMgr& s, uint32_t entries, const MarkCodeRules& rules);

// Code-list lengths by page geometry: one code per spare byte; or by the
// main area, 16, 64 and 224 codes for 512, 2048 and 4096 main bytes. Other
// main sizes get one code per spare byte in both.
uint32_t SpareLengthCodes(const BadBlockMgr& s);
uint32_t MainLengthCodes(const BadBlockMgr& s);

// A fixed code list: per bus width, the positions marked (code 3 on an 8-bit
// bus, 1 on a 16-bit bus) and the index of the end marker; entries behind the
// end marker are not written.
struct FixedMarkList {
    uint32_t entries;
    struct Bus {
        uint32_t end;
        uint32_t marks;
        uint32_t position[3];
    } byte_bus, word_bus;
};
extern const FixedMarkList kMarkSpare0And5;  // nine entries: spare words 0 and 5
// 64 entries: spare bytes 0 and 53 on an 8-bit bus, spare words 0 and 5 on a
// 16-bit bus (an i.MX NAND controller's layout).
inline constexpr FixedMarkList kMarkSpare0And53 = {64, {54, 2, {0, 53, 0}}, {6, 2, {0, 5, 0}}};

// Builds a fixed list; answers null when the host has no buffer (nothing is
// built then); raises 553 "device data width specified niether 16 nor 8!?"
// for another bus.
uint16_t* BuildFixedMarkCodes(BadBlockMgr& s, const FixedMarkList& list);
// Fills a list held elsewhere (list.entries codes at codes); the same codes
// and the same error, raised before anything is written.
void FillFixedMarkCodes(const BadBlockMgr& s, const FixedMarkList& list, uint16_t* codes);

}  // namespace partition
