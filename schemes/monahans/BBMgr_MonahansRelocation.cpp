#include "schemes/monahans/BBMgr_MonahansRelocation.h"

#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/ecc/MonahansEcc.h"
#include "ose.h"

namespace monahans {

uint32_t NthGoodBlockBelow(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t c, uint32_t end) {
    if (c == 0 || c > end) return BadBlockMgr::kNoBlock;
    // r = end - c - (listed blocks in [r, end)) has the c-th good block as its
    // largest solution; from above, every step moves down without passing it.
    // With fewer than c good blocks below end the steps would run below 0.
    uint32_t r = end - c;
    for (;;) {
        uint32_t bad = 0;
        for (uint32_t i = 0; i < listed; ++i)
            if (list[i].block >= r && list[i].block < end) ++bad;
        if (static_cast<uint64_t>(c) + bad > end) return BadBlockMgr::kNoBlock;
        const uint32_t n = end - c - bad;
        if (n == r) return r;
        r = n;
    }
}

namespace {

// The rank of entry k: the entries at or below its block, itself included.
uint32_t RankOf(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t k) {
    uint32_t c = 0;
    for (uint32_t i = 0; i < listed; ++i)
        if (list[i].block <= list[k].block) ++c;
    return c;
}

}  // namespace

uint32_t ReplacementCountingDown(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t k, uint32_t end) {
    return NthGoodBlockBelow(list, listed, RankOf(list, listed, k), end);
}

uint32_t NthGoodBlockFrom(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t c, uint32_t start,
                          uint32_t limit) {
    if (c == 0) return BadBlockMgr::kNoBlock;
    // r = start + c - 1 + (listed blocks in [start, r]) has the c-th good
    // block as its smallest solution; from below, every step moves up without
    // passing it, and at most once per listed block.
    uint64_t r = static_cast<uint64_t>(start) + c - 1;
    for (;;) {
        if (r >= limit) return BadBlockMgr::kNoBlock;
        uint32_t bad = 0;
        for (uint32_t i = 0; i < listed; ++i)
            if (list[i].block >= start && list[i].block <= r) ++bad;
        const uint64_t n = static_cast<uint64_t>(start) + c - 1 + bad;
        if (n == r) return static_cast<uint32_t>(r);
        r = n;
    }
}

uint32_t ReplacementCountingUp(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t k, uint32_t start,
                               uint32_t limit) {
    return NthGoodBlockFrom(list, listed, RankOf(list, listed, k), start, limit);
}

bool WriteRelocationTable(uint8_t* page, uint32_t page_bytes, const BadBlockMgr::BadBlkTable* list,
                          const uint32_t* repl, uint32_t count, uint32_t pool_start, uint32_t word_size) {
    std::memset(page, 0xFF, page_bytes);
    if (word_size != 1 && word_size != 2) return false;
    if (4 + 4 * static_cast<uint64_t>(count) > page_bytes) return false;
    // The boot loader reads 16-bit words; a 16-bit bus delivers the first byte
    // of each pair as the high byte.
    const uint32_t high = word_size == 2 ? 0 : 1;
    auto put16 = [&](uint32_t at, uint32_t v) {
        page[at + high] = static_cast<uint8_t>(v >> 8);
        page[at + (high ^ 1)] = static_cast<uint8_t>(v);
    };
    put16(0, 0x524E);  // 'R' 'N'
    put16(2, count);
    for (uint32_t k = 0; k < count; ++k) {
        put16(4 + 4 * k, list[k].block);
        put16(6 + 4 * k, list[k].block < pool_start ? repl[k] : 0xFFFF);
    }
    return true;
}

}  // namespace monahans

const char* const BBMgr_MonahansRelocation::kSetReservedBlocks = "MON: Number of Reserved blocks";
const char* const BBMgr_MonahansRelocation::kSetReservedEnd = "MON: Next Block of Reserved Area";
const char* const BBMgr_MonahansRelocation::kSetForceFF = "MON: Force filling FF to reserved bad block tables";

BBMgr_MonahansRelocation::BBMgr_MonahansRelocation(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                                   uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                                   FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                                   uint32_t die_image_start, uint32_t die_area_end,
                                                   uint32_t die_image_end, uint32_t dev_avail_bytes,
                                                   uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_reserved_blks(16),
      m_reserved_end(dev_blocks),
      m_update_ecc(0),
      m_force_ff(0),
      m_repl_blk{nullptr, nullptr, nullptr, nullptr},
      m_table_page{nullptr, nullptr, nullptr, nullptr},
      m_tables_built(0) {}

BBMgr_MonahansRelocation::~BBMgr_MonahansRelocation() { ReleaseTables(); }

void BBMgr_MonahansRelocation::ReleaseTables() {
    for (int d = 0; d < 4; ++d) {
        if (m_repl_blk[d]) m_flashapi_p->BufFree(m_repl_blk[d]);
        if (m_table_page[d]) m_flashapi_p->BufFree(m_table_page[d]);
        m_repl_blk[d] = nullptr;
        m_table_page[d] = nullptr;
    }
    m_tables_built = 0;
}

void BBMgr_MonahansRelocation::Initialize() {
    const char* file = SourceFile();
    dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", ClassName(), static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    OwnSettingsGet(SettingsStage::AfterBaseInitialize);

    if (m_spare_sz_bytes != 64) Raise(553, __LINE__, file, "Only Large page devices supportted by this BBM now");

    m_reserved_blks = 16;
    if (!m_flashapi_p->SFValueGet(kSetReservedBlocks, &m_reserved_blks))
        Raise(553, __LINE__, file, "Missed Special Feature 'MON: Number of Reserved blocks'");
    if (m_reserved_blks > m_dev_blocks)
        Raise(553, __LINE__, file, "the value of 'MON: Number of Reserved blocks' is over range!");
    if (4 * static_cast<uint64_t>(m_reserved_blks) + 4 >= m_mainarea_sz_bytes)
        Raise(553, __LINE__, file, "No Enough space for the BB table\n");
    dbgprintf("Number of Reserved blocks=#%d\n", static_cast<int>(m_reserved_blks));

    m_update_ecc = 0;
    uint32_t spare = 0;
    if (m_flashapi_p->SFValueGet(m_spec_func_spare_area_type, &spare) && spare != 0) {
        m_update_ecc = 1;
        dbgprintf("Need to Update ECC field\n");
    }
    OwnSettingsGet(SettingsStage::AfterSpareArea);
    // Every spare layout of the family gives a sector 16 of the 64 spare
    // bytes (the codes at 40 + 6j, the on-chip fields at 16j + 8): a page of
    // more than four sectors would have its codes written past its end.
    if (m_update_ecc && Sectors() > m_spare_sz_bytes / 16)
        Raise(552, __LINE__, file, "Spare area cannot hold the ECC of every sector of the table page");

    uint32_t force_ff = 0;
    m_force_ff = m_flashapi_p->SFValueGet(kSetForceFF, &force_ff) && force_ff == 1 ? 1 : 0;

    m_reserved_end = m_dev_blocks;
    m_flashapi_p->SFValueGet(kSetReservedEnd, &m_reserved_end);
    // Below R the pool would start below block 0; past the device the
    // replacements would.
    if (m_reserved_end < m_reserved_blks || m_reserved_end > m_dev_blocks)
        Raise(553, __LINE__, file, "Invalid setting for \"MON: Next Block of Reserved Area\"");

    LastBlocksDeselect();
    TablesAllocate();
}

void BBMgr_MonahansRelocation::LastBlocksDeselect() {
    for (uint32_t b = m_dev_blocks - m_reserved_blks; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    m_flashapi_p->SectorSelectApply();
}

void BBMgr_MonahansRelocation::TablesAllocate() {
    // A scheme whose Initialize raised is initialised again: the buffers of
    // the first attempt go back first.
    ReleaseTables();
    for (int d = 0; d < 4; ++d) {
        m_repl_blk[d] = static_cast<uint32_t*>(m_flashapi_p->BufAlloc(4 * m_reserved_blks));
        if (!m_repl_blk[d]) Raise(553, __LINE__, SourceFile(), "No Enough memory allocated\n");
        m_table_page[d] = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_page_sz_bytes));
        if (!m_table_page[d]) Raise(553, __LINE__, SourceFile(), "No Enough memory allocated\n");
    }
}

bool BBMgr_MonahansRelocation::PoolHoldsList(uint32_t d, bool& stop) {
    if (m_bad_listed[d] <= m_reserved_blks) return true;
    char line[96];
    std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                  static_cast<int>(m_bad_listed[d]), static_cast<int>(SocketNumChange(d + 1)),
                  static_cast<int>(m_reserved_blks));
    if (FailDut(d, line)) stop = true;
    return false;
}

bool BBMgr_MonahansRelocation::TablePageBuild(uint32_t d) {
    m_tables_built = static_cast<uint8_t>(m_tables_built | 1u << d);
    return monahans::WriteRelocationTable(m_table_page[d], m_page_sz_bytes, m_bad_list[d], m_repl_blk[d],
                                          m_bad_listed[d], PoolStart(), m_dev_word_size);
}

bool BBMgr_MonahansRelocation::BadBlocksReadNotify() {
    m_tables_built = 0;
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) {
        if (!PoolHoldsList(d, stop)) continue;
        for (uint32_t k = 0; k < m_bad_listed[d]; ++k) m_repl_blk[d][k] = ReplacementOf(d, k);
        if (!TablePageBuild(d)) TableLayoutMissing();
    }
    return stop;
}

uint32_t BBMgr_MonahansRelocation::ReplacementOf(uint32_t d, uint32_t k) const {
    return monahans::ReplacementCountingDown(m_bad_list[d], m_bad_listed[d], k, m_reserved_end);
}

void BBMgr_MonahansRelocation::TableLayoutMissing() { dbgprintf("Not Supportted A\n"); }

void BBMgr_MonahansRelocation::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    BlockNumTranslate(logical, phys, 0);
}

void BBMgr_MonahansRelocation::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t) {
    for (uint32_t d = 0; d < 4; ++d) {
        phys[d] = logical;
        if (m_tables_built & (1u << d)) {
            const uint32_t n = m_bad_listed[d] < m_reserved_blks ? m_bad_listed[d] : m_reserved_blks;
            for (uint32_t k = 0; k < n; ++k) {
                if (m_bad_list[d][k].block != logical) continue;
                phys[d] = m_repl_blk[d][k];
                break;
            }
        }
        if (phys[d] >= m_dev_blocks) Raise(40, __LINE__, SourceFile(), nullptr);
    }
}

uint32_t BBMgr_MonahansRelocation::NumBlocksProgGet() {
    // The logical blocks end below the pool, so that no block receives both
    // image data and replacement data.
    uint32_t n = m_image_blocks;
    if (PoolStart() < n) n = PoolStart();
    const uint32_t below_last = m_dev_blocks > m_reserved_blks ? m_dev_blocks - m_reserved_blks : 0;
    return below_last < n ? below_last : n;
}

uint32_t BBMgr_MonahansRelocation::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_MonahansRelocation::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                           ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(40, __LINE__, SourceFile(), nullptr);
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    if (block != 0 || page + 24 < m_pages_per_blk) return;

    if (page + 1 == m_pages_per_blk) {
        // The table's room for R entries is the scheme's; the rest of the page
        // is the image's, taken afresh for every job.
        const uint8_t* image = ptr[0];
        const uint32_t from = 4 * m_reserved_blks + 4;
        const bool spare = m_update_ecc && (m_dev_word_size == 1 || m_dev_word_size == 2);
        mode = DATA_MODE_PER_DUT;
        for (uint32_t d = 0; d < 4; ++d) {
            ptr[d] = nullptr;
            if (!(m_tables_built & (1u << d))) continue;
            std::memcpy(m_table_page[d] + from, image + from, m_page_sz_bytes - from);
            if (spare) TableSpareSet(m_table_page[d]);
            ptr[d] = m_table_page[d];
        }
        return;
    }
    if (m_force_ff)
        for (uint32_t d = 0; d < 4; ++d) ptr[d] = nullptr;
}

void BBMgr_MonahansRelocation::SixByteEccPlace(uint8_t* page) const {
    const auto word = static_cast<unsigned char>(m_dev_word_size);
    SectorCodesPlace(
        page, [word](const uint8_t* sector, uint8_t* six) { ECC_Monahans_6BYTE(sector, six, word); },
        m_dev_word_size == 2);
}

void BBMgr_MonahansRelocation::InternalEccFieldsErase(uint8_t* page) const {
    for (uint32_t j = 0; j < Sectors(); ++j) std::memset(page + m_mainarea_sz_bytes + 16 * j + 8, 0xFF, 8);
}
