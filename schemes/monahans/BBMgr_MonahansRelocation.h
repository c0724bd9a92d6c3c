// The RN relocation table of the Monahans boot loaders, and the scheme
// behaviour that every relocation-table scheme of the family shares: the
// image programmed block for block, a reserved pool below block E whose good
// blocks replace the bad ones, and per socket a table of (bad, replacement)
// pairs in the last page of block 0. The members differ only in the spare
// bytes of that page and in the blocks on which they expect on-chip ECC.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace monahans {

// The c-th good block (c >= 1) counted downward from end - 1, where a block
// is good when it is not among list[0 .. listed - 1]; kNoBlock when fewer
// than c good blocks lie below end.
uint32_t NthGoodBlockBelow(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t c, uint32_t end);

// The replacement of entry k of a socket's list: the c-th good block below
// end, c the number of entries at or below entry k's block. The smallest bad
// block thus takes the highest good block, the next one the next lower, and
// bad blocks inside or above the pool rank after every bad block below them.
uint32_t ReplacementCountingDown(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t k, uint32_t end);

// The c-th good block (c >= 1) counted upward from start; kNoBlock when it
// would lie at or beyond limit.
uint32_t NthGoodBlockFrom(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t c, uint32_t start,
                          uint32_t limit);

// The replacement of entry k counted upward: the c-th good block from start,
// c as for ReplacementCountingDown, so the smallest bad block takes the
// lowest good block of the pool.
uint32_t ReplacementCountingUp(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t k, uint32_t start,
                               uint32_t limit);

// Fills page[0 .. page_bytes - 1] with 0xFF and writes the table: tag 'N' 'R',
// the entry count, then per entry the bad block and repl[k] (0xFFFF when the
// bad block is not below pool_start), each a little-endian 16-bit value on an
// 8-bit bus (word_size 1) and the bytes of every pair exchanged on a 16-bit
// bus (word_size 2), so the boot loader reads the same words on both. Answers
// false, leaving the page all 0xFF, for other word sizes and for a table of
// more than page_bytes.
bool WriteRelocationTable(uint8_t* page, uint32_t page_bytes, const BadBlockMgr::BadBlkTable* list,
                          const uint32_t* repl, uint32_t count, uint32_t pool_start, uint32_t word_size);

}  // namespace monahans

class BBMgr_MonahansRelocation : public BadBlockMgr {
public:
    BBMgr_MonahansRelocation(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                             uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                             uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                             uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_MonahansRelocation() override;
    // start is not used: every block but a listed bad one stays in place.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start);

    // Settings of the family.
    static const char* const kSetReservedBlocks;
    static const char* const kSetReservedEnd;
    static const char* const kSetForceFF;

protected:
    enum class SettingsStage { AfterBaseInitialize, AfterSpareArea };

    // The member's class name for its debug lines and its source file for its
    // error reports.
    virtual const char* ClassName() const = 0;
    virtual const char* SourceFile() const = 0;
    // A member's own settings, read at the given point of Initialize.
    virtual void OwnSettingsGet(SettingsStage) {}
    // The member's spare bytes of a completed table page; called only with
    // m_update_ecc set on an 8-bit or 16-bit bus.
    virtual void TableSpareSet(uint8_t* page) = 0;
    // The replacement of entry k of DUT d's list, by default the good blocks
    // below E counted downward.
    virtual uint32_t ReplacementOf(uint32_t d, uint32_t k) const;
    // A bus that is neither 8 nor 16 bits wide has no table layout; by default
    // the debug line, and the DUT's table page stays all 0xFF.
    virtual void TableLayoutMissing();

    // Spare bytes 40 + 6j .. 45 + 6j of the table page get code(sector j,
    // six bytes), the bytes of each pair exchanged when pair_swap is set.
    template <typename Code>
    void SectorCodesPlace(uint8_t* page, Code code, bool pair_swap) const {
        for (uint32_t j = 0; j < Sectors(); ++j) {
            uint8_t six[6];
            code(page + 512 * j, six);
            uint8_t* at = page + m_mainarea_sz_bytes + 40 + 6 * j;
            for (uint32_t q = 0; q < 6; ++q) at[q] = six[pair_swap ? q ^ 1u : q];
        }
    }
    // The six-byte code of every sector, pair-exchanged on a 16-bit bus.
    void SixByteEccPlace(uint8_t* page) const;
    // Spare bytes 16j + 8 .. 16j + 15 = 0xFF: the fields where a controller
    // or a device with on-chip ECC keeps its own code stay erased.
    void InternalEccFieldsErase(uint8_t* page) const;

    // 512-byte sectors of the main area.
    uint32_t Sectors() const { return m_mainarea_sz_bytes / 512; }
    // E - R: the first block of the pool and the end of the image's blocks.
    uint32_t PoolStart() const { return m_reserved_end > m_reserved_blks ? m_reserved_end - m_reserved_blks : 0; }
    // The pool check: a DUT whose list holds more than R blocks is failed with
    // the too-many-bad-blocks line. Answers whether DUT d passed; stop becomes
    // true when the host answered the failure report with stop.
    bool PoolHoldsList(uint32_t d, bool& stop);
    // Writes DUT d's table page from its list and replacements and marks its
    // tables built; answers false (page left all 0xFF) on a bus that is
    // neither 8 nor 16 bits wide.
    bool TablePageBuild(uint32_t d);
    // The last R blocks of the device leave the program selection, even where
    // E puts the pool lower down; the erase selection keeps every block, and
    // replacements reach the pool through translation.
    void LastBlocksDeselect();
    // R replacement entries and one table page per DUT from the host (553 when
    // it has none left); the buffers of an earlier Initialize go back first.
    void TablesAllocate();
    void ReleaseTables();

    uint32_t m_reserved_blks;  // R
    uint32_t m_reserved_end;   // E: the pool is blocks E - R .. E - 1
    uint8_t m_update_ecc;
    uint8_t m_force_ff;        // pages ppb - 24 .. ppb - 2 of block 0 stay erased
    uint32_t* m_repl_blk[4];   // per DUT: replacement of each entry of its list
    uint8_t* m_table_page[4];  // per DUT: the RN table page, main and spare bytes
    // Bit d: DUT d's replacements and table page are built. A DUT that failed
    // the pool check has none: its blocks stay in place and its table page is
    // not programmed.
    uint8_t m_tables_built;
};
