#include "schemes/replacement/BBMgr_PAN_No_Map.h"

#include <cstdio>

#include "ProgAPI.h"
#include "ose.h"
#include "schemes/replacement/ListedBlocks.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_PAN_No_Map.cpp";

// The boot area and its reserve by page geometry, searched in this order.
struct BootArea {
    uint32_t main_words;
    uint32_t pages_per_blk;
    uint32_t boot_blocks;
    uint32_t reserve_blocks;
};
constexpr BootArea findNumBootBlocks[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

}  // namespace

BBMgrPAN_No_Map::BBMgrPAN_No_Map(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                 uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                 FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                 uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                 uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgrPAN_No_Map(
          SocketCheck{false, nullptr, "Too many bad blocks in SKT%d (%d bad blks)", "BBMgrPAN_No_Map: dtor\n"},
          dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
          die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset) {}

BBMgrPAN_No_Map::BBMgrPAN_No_Map(const SocketCheck& check, uint32_t dev_blocks, uint32_t image_blocks,
                                 uint32_t pages_per_blk, uint32_t blk_bad_max, uint32_t main_words,
                                 uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                                 uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                                 uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_boot_blocks(0),
      m_reserve_blocks(0),
      m_allowable_bad(0),
      m_block_map{nullptr, nullptr, nullptr, nullptr},
      m_check(check) {
    const BootArea* row = nullptr;
    for (const BootArea& r : findNumBootBlocks)
        if (r.main_words == main_words && r.pages_per_blk == pages_per_blk) {
            row = &r;
            break;
        }
    if (!row) Raise(40, __LINE__, kFile, "Device with these parameters is not found in table");
    m_boot_blocks = row->boot_blocks;
    m_reserve_blocks = row->reserve_blocks;
    m_allowable_bad = m_reserve_blocks;
    // In place until the first power-up builds the maps.
    for (uint32_t*& map : m_block_map) {
        map = new uint32_t[m_boot_blocks];
        for (uint32_t j = 0; j < m_boot_blocks; ++j) map[j] = j;
    }
}

BBMgrPAN_No_Map::~BBMgrPAN_No_Map() {
    dbgprintf("%s", m_check.dtor_line);
    for (uint32_t*& map : m_block_map) {
        delete[] map;
        map = nullptr;
    }
}

BadBlockMgr* BBMgrPAN_No_Map::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgrPAN_No_Map>(p); }

void BBMgrPAN_No_Map::Initialize() {
    BadBlockMgr::Initialize();
    m_allowable_bad = m_reserve_blocks;
    if (m_check.allowance_setting) m_flashapi_p->SFValueGet(m_check.allowance_setting, &m_allowable_bad);
    // The target takes the blocks above the boot area for itself; no Apply
    // follows, as the host applies the selection at the job start.
    for (uint32_t b = m_boot_blocks - m_reserve_blocks; b < m_dev_blocks; ++b)
        m_flashapi_p->SectorSelectSet(1, b, false);
}

bool BBMgrPAN_No_Map::BadBlocksReadNotify() {
    bool stop = BadBlockMgr::BadBlocksReadNotify();
    const uint32_t a = m_boot_blocks, r = m_reserve_blocks;
    const uint32_t limit = m_allowable_bad < r ? m_allowable_bad : r;
    for (uint32_t d = 0; d < 4; ++d) {
        uint32_t below_a = 0;
        for (uint32_t i = 0; i < m_bad_listed[d]; ++i)
            if (m_bad_list[d][i].block < a) ++below_a;
        const uint32_t counted = m_check.boot_area_only ? below_a : m_bad_listed[d];
        // The limit is at most R: a socket with more bad boot blocks than
        // the reserve can replace is failed, whatever the allowance, and
        // keeps its blocks in place instead of ending the job for all.
        if (counted > limit) {
            char line[96];
            std::snprintf(line, sizeof line, m_check.line, static_cast<int>(SocketNumChange(d + 1)),
                          static_cast<int>(counted));
            stop = FailDut(d, line) || stop;
        }
        BuildMap(d, below_a > r);
    }
    return stop;
}

void BBMgrPAN_No_Map::BuildMap(uint32_t d, bool identity) {
    const uint32_t a = m_boot_blocks, first_reserve = m_boot_blocks - m_reserve_blocks;
    uint32_t* map = m_block_map[d];
    for (uint32_t j = 0; j < a; ++j) map[j] = j;
    if (identity) return;
    for (uint32_t k = 0; k < m_bad_listed[d]; ++k) {
        const uint32_t j = m_bad_list[d][k].block;
        if (j >= first_reserve) continue;
        // Counting down from the top of the boot area, the list ascending:
        // the k-th listed block takes the (k + 1)-th good block.
        const uint32_t c = replacement::GoodBlockCountingDown(*this, d, k + 1, a);
        if (c == kNoBlock || c < first_reserve) Raise(40, __LINE__, kFile, "Too many bad blocks in Device");
        map[j] = c;
    }
}

void BBMgrPAN_No_Map::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    if (logical >= m_boot_blocks) Raise(40, __LINE__, kFile, nullptr);
    for (uint32_t d = 0; d < 4; ++d) phys[d] = m_block_map[d][logical];
}

uint32_t BBMgrPAN_No_Map::NumBlocksProgGet() {
    const uint32_t data = m_boot_blocks - m_reserve_blocks;
    return m_image_blocks < data ? m_image_blocks : data;
}

uint32_t BBMgrPAN_No_Map::NumBlocksReadGet() { return NumBlocksProgGet(); }

BBM_REGISTER_SCHEME("PAN No Map style", 127, "schemes/replacement/BBMgr_PAN_No_Map.cpp", BBMgrPAN_No_Map::Construct)
