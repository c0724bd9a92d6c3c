#include "schemes/replacement/BBMgr_TD_HIFFS.h"

#include <cstdio>
#include <cstring>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "ose.h"
#include "schemes/replacement/ListedBlocks.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_TD_HIFFS.cpp";

// The map sector: signature, copy number, one entry per pool block from
// byte 12, zeros, and the sum of the words before it.
constexpr uint32_t kSectorBytes = 512;
constexpr uint8_t kSignature[4] = {0x0E, 0xC7, 0xB3, 0x5D};
constexpr uint32_t kCopyByte = 4;
constexpr uint32_t kFirstEntry = 12;
constexpr uint32_t kEntries = 120;
constexpr uint32_t kSumOffset = 508;
// Entries for the map blocks and for the pool's bad blocks; a free pool
// block's entry is FF FF FF 00, one past the pool FF FF FF FF.
constexpr uint32_t kEntryMapBlock = 0xFFFFFC;
constexpr uint32_t kEntryBad = 0xFFFFF9;
constexpr uint32_t kEntryFree = 0xFFFFFF;

void StoreEntry(uint8_t* sector, uint32_t e, uint32_t value) { StoreLe32(sector + kFirstEntry + 4 * e, value); }

void StoreSum(uint8_t* sector) {
    uint32_t sum = 0;
    for (uint32_t o = 0; o < kSumOffset; o += 4) sum += LoadLe32(sector + o);
    StoreLe32(sector + kSumOffset, sum);
}

}  // namespace

BBMgr_TD_HIFFS::BBMgr_TD_HIFFS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                               uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                               uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                               uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_map_logical_1(0),
      m_map_logical_2(0),
      m_pool_start(0),
      m_Map_PhyBlk_1{0, 0, 0, 0},
      m_Map_PhyBlk_2{0, 0, 0, 0},
      m_map_sector_1{nullptr, nullptr, nullptr, nullptr},
      m_map_sector_2{nullptr, nullptr, nullptr, nullptr} {
    dbgprintf("BBMgr_TD_HIFFS: ctor\n");
}

BBMgr_TD_HIFFS::~BBMgr_TD_HIFFS() {
    dbgprintf("BBMgr_TD_HIFFS: dtor\n");
    for (uint32_t d = 0; d < 4; ++d)
        for (uint8_t** buf : {&m_map_sector_1[d], &m_map_sector_2[d]}) {
            delete[] * buf;
            *buf = nullptr;
        }
}

BadBlockMgr* BBMgr_TD_HIFFS::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_TD_HIFFS>(p); }

void BBMgr_TD_HIFFS::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_TD_HIFFS::Initialize()\n");
    if (m_page_buf_sz_bytes < kSectorBytes) Raise(552, __LINE__, kFile, "Device geometry not supported by HiFFS map");
    for (uint32_t d = 0; d < 4; ++d)
        for (uint8_t** buf : {&m_map_sector_1[d], &m_map_sector_2[d]}) {
            if (!*buf) *buf = new uint8_t[m_page_buf_sz_bytes];
            std::memset(*buf, 0xFF, m_page_buf_sz_bytes);
        }

    const uint32_t m = m_blk_bad_max;
    char line[200];
    // The sector's 120 entries end at byte 491 and must describe the M + 2
    // pool blocks.
    if (m + 2 > kEntries) {
        std::snprintf(line, sizeof line,
                      "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
                      static_cast<int>(m));
        m_flashapi_p->EvtLogPost(line);
        Raise(553, __LINE__, kFile, "Too many bad block allowed");
    }
    const uint32_t p = NumBlocksProgGet();
    // The map blocks are logical blocks of the image, below the pool's
    // last M blocks.
    if (p < m + 2) Raise(552, __LINE__, kFile, "Image blks too few for the BBM map blocks");
    m_map_logical_1 = p - m - 1;
    m_map_logical_2 = p - m - 2;
    std::snprintf(line, sizeof line,
                  "The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there should be "
                  "empty in your data file\n",
                  static_cast<int>(m_map_logical_1), static_cast<int>(m_map_logical_2));
    m_flashapi_p->EvtLogPost(line);
    m_pool_start = m_dev_blocks - m - 2;

    // The pool's other logical blocks would be programmed in place over the
    // pool blocks that hold replacements.
    for (uint32_t b = p - m; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    m_flashapi_p->SectorSelectSet(1, m_map_logical_1, true);
    m_flashapi_p->SectorSelectSet(1, m_map_logical_2, true);
    m_flashapi_p->SectorSelectApply();
}

bool BBMgr_TD_HIFFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    // The first two good blocks of the pool.
    BlockNumTranslate_Skip(m_pool_start + 1, m_Map_PhyBlk_1, m_pool_start);
    BlockNumTranslate_Skip(m_pool_start, m_Map_PhyBlk_2, m_pool_start);
    const uint32_t* maps[2] = {m_Map_PhyBlk_1, m_Map_PhyBlk_2};
    for (int i = 0; i < 2; ++i)
        dbgprintf("m_Map_PhyBlk_%d[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", i + 1, maps[i][0], maps[i][1], maps[i][2],
                  maps[i][3]);
    for (uint32_t d = 0; d < 4; ++d) {
        AssignReplacements(d);
        BuildMapSectors(d);
    }
    return false;
}

void BBMgr_TD_HIFFS::AssignReplacements(uint32_t d) {
    // The list ascends: the k-th block below the pool takes the k-th good
    // block counted down from the device top.
    uint32_t k = 0;
    for (uint32_t i = 0; i < m_bad_listed[d]; ++i) {
        BadBlkTable& e = m_bad_list[d][i];
        e.repl = e.block >= m_pool_start ? e.block : replacement::GoodBlockCountingDown(*this, d, ++k, m_dev_blocks);
    }
}

void BBMgr_TD_HIFFS::BuildMapSectors(uint32_t d) {
    const uint32_t pool = m_blk_bad_max + 2;
    auto entry_of = [&](uint32_t block) { return block - m_pool_start; };  // past the pool when >= pool
    uint8_t* s = m_map_sector_2[d];
    std::memset(s, 0xFF, m_page_buf_sz_bytes);
    std::memset(s, 0x00, kSectorBytes);
    std::memcpy(s, kSignature, sizeof kSignature);
    s[kCopyByte] = 0x01;
    for (uint32_t e = 0; e < kEntries; ++e) StoreEntry(s, e, e < pool ? kEntryFree : 0xFFFFFFFFu);
    for (uint32_t i = 0; i < m_bad_listed[d]; ++i) {
        const BadBlkTable& b = m_bad_list[d][i];
        if (b.block >= m_pool_start) {
            if (entry_of(b.block) < pool) StoreEntry(s, entry_of(b.block), kEntryBad);
        } else if (b.repl >= m_pool_start && entry_of(b.repl) < pool) {
            StoreEntry(s, entry_of(b.repl), b.block & 0xFFFFFF);
        }
    }
    for (uint32_t block : {m_Map_PhyBlk_1[d], m_Map_PhyBlk_2[d]})
        if (block >= m_pool_start && entry_of(block) < pool) StoreEntry(s, entry_of(block), kEntryMapBlock);
    StoreSum(s);

    uint8_t* s1 = m_map_sector_1[d];
    std::memcpy(s1, s, m_page_buf_sz_bytes);
    s1[kCopyByte] = 0x00;
    StoreSum(s1);
}

void BBMgr_TD_HIFFS::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (uint32_t d = 0; d < 4; ++d) {
        phys[d] = replacement::ListedReplacement(*this, d, logical);
        if (logical == m_map_logical_1) phys[d] = m_Map_PhyBlk_1[d];
        if (logical == m_map_logical_2) phys[d] = m_Map_PhyBlk_2[d];
    }
}

uint32_t BBMgr_TD_HIFFS::NumBlocksProgGet() { return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks; }

uint32_t BBMgr_TD_HIFFS::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_TD_HIFFS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    if (page != 0 || (block != m_map_logical_1 && block != m_map_logical_2)) return;
    uint8_t* const* sectors = block == m_map_logical_1 ? m_map_sector_1 : m_map_sector_2;
    mode = DATA_MODE_PER_DUT;
    for (uint32_t d = 0; d < 4; ++d) ptr[d] = sectors[d];
}

BBM_REGISTER_SCHEME("MTK_MTD_MP", 214, "schemes/replacement/BBMgr_TD_HIFFS.cpp", BBMgr_TD_HIFFS::Construct)
