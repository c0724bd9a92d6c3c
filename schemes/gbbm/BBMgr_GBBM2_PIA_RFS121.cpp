#include "schemes/gbbm/BBMgr_GBBM2_PIA_RFS121.h"

#include "bbm/ecc/GbbmSectorEcc.h"
#include "ose.h"

namespace {

using gbbm::sector::kBlank;
using gbbm::sector::kLockedMap;
using gbbm::sector::kLockedMapStart;
using gbbm::sector::kLpcbHeader;
using gbbm::sector::kPartition;
using gbbm::sector::kUnlockedMap;
using gbbm::sector::kUnlockedMapStart;
using gbbm::sector::kUpcbHeader;

// The UPCB header names U4, the LPCB header L1 itself.
const GbbmPcbPages::Layout kLayout = {
    GbbmCore::PCB_U4, GbbmCore::PCB_L1, true, false, BBMgr_GBBM2_PIA_RFS121::GetECC, true};

// The composed pages of U3 and L1. The map pages carry the map start bytes in
// sectors 2 and 3 under the map's own spare bytes: their code is the one of
// the map sector, as the target reads it.
const GbbmPcbPages::ComposedPage kPcbPages[] = {
    {GbbmCore::PCB_U3, 0, {kUpcbHeader, kUpcbHeader, kBlank, kBlank}},
    {GbbmCore::PCB_U3, 1, {kUnlockedMap, kUnlockedMap, kUnlockedMapStart, kUnlockedMapStart}},
    {GbbmCore::PCB_L1, 0, {kLpcbHeader, kLpcbHeader, kPartition, kPartition}},
    {GbbmCore::PCB_L1, 1, {kLockedMap, kLockedMap, kLockedMapStart, kLockedMapStart}},
};

}  // namespace

BBMgr_GBBM2_PIA_RFS121::BBMgr_GBBM2_PIA_RFS121(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                               uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                               FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                               uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                               uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_gbbm(*this, GbbmCore::kMaxPcbBlocks),
      m_pages(*this, m_gbbm, kLayout) {
    dbgprintf("BBMgr_GBBM2_PIA_RFS121::ctor\n");
}

BBMgr_GBBM2_PIA_RFS121::~BBMgr_GBBM2_PIA_RFS121() { dbgprintf("BBMgr_GBBM2_PIA_RFS121: dtor\n"); }

BadBlockMgr* BBMgr_GBBM2_PIA_RFS121::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_GBBM2_PIA_RFS121>(p);
}

void BBMgr_GBBM2_PIA_RFS121::GetECC(const uint8_t* data, uint8_t* e) { ecc::PiaSectorCode(data, e); }

void BBMgr_GBBM2_PIA_RFS121::Initialize() {
    InitializePartInfo();
    m_gbbm.ReadUnlockedStartAndBadMax();
    BadBlockMgr::Initialize();
    m_pages.Allocate();
    m_gbbm.ReadAreaSettings();
    m_gbbm.PostUnlockedAreaStart();
    m_gbbm.CheckAreas();
    m_gbbm.SelectPcbBlocks();
}

void BBMgr_GBBM2_PIA_RFS121::InitializePartInfo() {
    const uint32_t count = m_gbbm.ReadPartitionList(m_part_value);
    // The first partition starts at block 0 and is counted apart; without
    // partition 1 the page lists none.
    uint32_t n = count ? 1 : 0;
    for (uint32_t j = 0; j < count; ++j)
        if (m_part_value[j].Start && m_part_value[j].Length) ++n;
    // All 31 with a start and a length would make 32: the page holds 31.
    m_partition_num = static_cast<uint8_t>(n < gbbm::kMaxPartEntries ? n : gbbm::kMaxPartEntries);
    dbgprintf("m_partition_num = %d\n", static_cast<int>(m_partition_num));
}

// ---- slots ----

void BBMgr_GBBM2_PIA_RFS121::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    m_gbbm.BlockNumTranslate(logical, phys);
}

uint32_t BBMgr_GBBM2_PIA_RFS121::NumBlocksProgGet() { return m_gbbm.NumBlocksProgGet(); }

uint32_t BBMgr_GBBM2_PIA_RFS121::NumBlocksReadGet() { return m_gbbm.NumBlocksProgGet(); }

uint32_t BBMgr_GBBM2_PIA_RFS121::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    return m_gbbm.NumWordsProgPerPageGet(block);
}

uint32_t BBMgr_GBBM2_PIA_RFS121::NumWordsReadPerPageGet(uint32_t, uint32_t) { return m_gbbm.NumWordsReadPerPageGet(); }

bool BBMgr_GBBM2_PIA_RFS121::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate() != 0;
}

void BBMgr_GBBM2_PIA_RFS121::NewImageDataNotify() {}

int BBMgr_GBBM2_PIA_RFS121::CalculateReplacementBlks() { return m_gbbm.CalculateReplacementBlks(); }

int BBMgr_GBBM2_PIA_RFS121::PCBBufferGenerate() {
    m_gbbm.BuildPartitionEntries(m_part_value, m_partition_num, m_part_entry);
    const int r = CalculateReplacementBlks();
    if (r) return r;
    return m_pages.Build(m_part_entry, m_partition_num);
}

void BBMgr_GBBM2_PIA_RFS121::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                         ImagePageInfo& info) {
    m_pages.PageDataGetV22(kPcbPages, sizeof kPcbPages / sizeof kPcbPages[0], block, page, mode, ptr, info);
}

BBM_REGISTER_SCHEME("Samsung GBBM2.2 For PIA File", 77, "schemes/gbbm/BBMgr_GBBM2_PIA_RFS121.cpp",
                    BBMgr_GBBM2_PIA_RFS121::Construct)
