// The Voicemate2 layouts: fixed areas whose bad blocks are skipped inside
// the area, a dynamic area from block 65 where the product's management
// blocks sit on runs of good blocks, regions of 398 blocks whose leading
// blocks carry address tables rewritten per socket, and the "Voicemate2"
// management page in blocks 0 and 65 that lists the block addresses of all
// of them. The two versions differ in their areas, their runs, their number
// of regions and their special table pairs; the record says which.
#pragma once
#include <cstdint>

#include "bbm/BBMgr_Skip.h"

// Where a management-page entry's block comes from.
struct Voicemate2Entry {
    enum Kind : uint8_t {
        kBlock,      // the block 'value'
        kFromEnd,    // the device's block count less 'value'
        kFirstGood,  // the DUT's first good block at or above 'value'
        kRun         // the start of dynamic run 'value', plus 'plus'
    };
    Kind kind;
    uint32_t value;
    uint32_t plus;
};

// A run of the dynamic area: 'blocks' good blocks in a row, searched from the
// previous run's start plus 'step' (the first run from block 65). Logical
// blocks from 65 on fill the runs in order, one logical block per block.
struct Voicemate2Run {
    uint32_t blocks;
    uint32_t step;
};

// A fixed area: logical blocks first..last skip bad blocks from first, and
// a result above last becomes last. The last area ends below the first region
// (last = 0).
struct Voicemate2Area {
    uint32_t first;
    uint32_t last;
};

// A table block whose every address points at one block of the dynamic area
// (a run's start plus 'plus'); the block behind it holds the addresses' codes.
struct Voicemate2Pair {
    uint32_t table;
    uint32_t slot;  // work-space slot of the table block's master copy
    uint32_t run;
    uint32_t plus;
};

struct Voicemate2Record {
    const char* class_name;  // in the destructor line
    const char* file;
    bool language_cnt;     // the regions are counted by "Voicemate2 - language cnt"
    uint32_t regions;      // otherwise this many
    uint32_t tail_blocks;  // blocks behind the last region
    uint32_t placeholder;  // the dynamic area's last block, where its unused logical blocks go
    const Voicemate2Run* runs;
    uint32_t run_count;
    const Voicemate2Area* areas;  // between the placeholder and the first region
    uint32_t area_count;
    const Voicemate2Pair* pairs;
    uint32_t pair_count;
    uint32_t region_slot;  // work-space slot of region 0's first master copy
    const Voicemate2Entry* entries;
    uint32_t entry_count;
};

class Voicemate2Skip : public BBMgr_Skip {
public:
    static constexpr uint32_t kMaxRuns = 10;
    static constexpr uint32_t kMaxRegions = 5;
    static constexpr uint32_t kMaxPairs = 2;

    Voicemate2Skip(const Voicemate2Record& record, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                   uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p,
                   uint8_t bus_width, uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                   uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~Voicemate2Skip() override;

    static const char* const m_spec_func_language_cnt;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;

    // Entry 'entry' of the DUT's management page: the block's address.
    void Store_Address_Into_Managment_Block(uint32_t dut, uint32_t entry, uint32_t block);
    // The code of section 0 (bytes 0 to 127) or 1 (128 to 255) in its last four bytes.
    void Store_ECC_Into_Managment_Block(uint32_t dut, uint32_t section, uint32_t value);
    static uint32_t tools_calculate_ecc(const uint8_t* data, uint32_t length);
    // The DUT's first good block at or above x.
    uint32_t Search_Valid_Block(uint32_t dut, uint32_t x) const;
    // The lowest x' >= x from which n blocks in a row are good on the DUT.
    uint32_t Assign_Dynamic_Region(uint32_t dut, uint32_t x, uint32_t n) const;

    uint8_t* m_mgmt_page[4] = {nullptr, nullptr, nullptr, nullptr};
    const uint32_t m_main_bytes;
    const uint32_t m_spare_bytes;
    const uint32_t m_page_bytes;
    uint8_t* m_work_space = nullptr;
    // The starts of the dynamic runs, in the record's order, per DUT.
    uint32_t m_dyn_block[4][kMaxRuns] = {};
    // K0 and K1, the starts of the two table pairs of each region, per DUT.
    uint32_t m_region_pair[4][kMaxRegions][2] = {};
    uint32_t m_language_cnt = 0;
    // Per DUT and logical block: the translation, and the block that receives
    // the page data (kNoBlock where the DUT gets none: a block the area could
    // not place, a block that a lower logical block already fills, a bad one).
    uint32_t* m_blk_map[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t* m_data_map[4] = {nullptr, nullptr, nullptr, nullptr};

private:
    // Image blocks copied into the work space: a master copy of each at
    // slot + i, DUT d's copy at slot + count x (d + 1) + i.
    struct CopyGroup {
        uint32_t slot;
        uint32_t count;
        uint32_t blocks[6];
        const Voicemate2Pair* pair;  // null: a region's blocks
    };
    static constexpr uint32_t kMaxGroups = kMaxPairs + kMaxRegions;

    uint32_t Regions() const { return m_record.language_cnt ? m_language_cnt : m_record.regions; }
    uint32_t RegionsSpan() const;
    uint32_t RegionStart(uint32_t r) const { return m_dev_blocks - RegionsSpan() + kRegionBlocks * r; }
    uint32_t Unit() const { return m_main_bytes * m_pages_per_blk; }
    uint64_t BlockBytes() const { return static_cast<uint64_t>(m_page_bytes) * m_pages_per_blk; }
    uint8_t* Slot(uint32_t slot) const { return m_work_space + slot * BlockBytes(); }
    uint8_t* Copy(const CopyGroup& g, uint32_t d, uint32_t i) const { return Slot(g.slot + g.count * (d + 1) + i); }
    bool CopyOf(uint32_t block, const CopyGroup*& group, uint32_t& index) const;

    void DeviceFitCheck();
    void CopyGroupsBuild();
    void MastersRead();
    bool Listed(uint32_t d, uint32_t block) const;
    // The dynamic runs and the region pairs of DUT d; true when they end
    // past their areas.
    bool LayoutSearch(uint32_t d);
    void ManagementPageBuild(uint32_t d);
    void SectionClose(uint32_t d, uint32_t section);
    uint32_t Place(uint32_t d, uint32_t logical) const;
    uint32_t SkipIn(uint32_t d, uint32_t logical, uint32_t start, uint32_t cap) const;
    void MapsBuild();
    void TableRewrite(const CopyGroup& g, uint32_t table, uint32_t companion, const Voicemate2Pair* pair);
    void WordRewrite(const CopyGroup& g, uint32_t d, uint32_t table, uint32_t companion, uint32_t at, uint32_t word);

    static constexpr uint32_t kRegionBlocks = 398;

    const Voicemate2Record& m_record;
    CopyGroup m_groups[kMaxGroups] = {};
    uint32_t m_group_count = 0;
};
