#include "schemes/gbbm/BBMgr_GBBM2.h"

#include "ose.h"

namespace {

const char kFile[] = "schemes/gbbm/BBMgr_GBBM2.cpp";

using gbbm::sector::kBlank;
using gbbm::sector::kImage;
using gbbm::sector::kLockedMap;
using gbbm::sector::kLockedMapStart;
using gbbm::sector::kLpcbHeader;
using gbbm::sector::kUnlockedMap;
using gbbm::sector::kUnlockedMapStart;
using gbbm::sector::kUpcbHeader;

// The UPCB header names UPCB 2, the LPCB header the LPCB itself; no code in
// the spare bytes of large pages, none on 512-word pages of a 16-bit bus.
const GbbmPcbPages::Layout kLayout = {GbbmCore::PCB_UPCB2, GbbmCore::PCB_LPCB, false, false, nullptr, false};

// 1024 main words (2048-byte pages of a 16-bit device). LPCB page 0 keeps the
// image's sectors 2 and 3 under its header.
const GbbmPcbPages::ComposedPage kPcbPages1024[] = {
    {GbbmCore::PCB_UPCB1, 0, {kUpcbHeader, kUpcbHeader, kBlank, kBlank}},
    {GbbmCore::PCB_UPCB1, 1, {kUnlockedMap, kUnlockedMap, kUnlockedMapStart, kUnlockedMapStart}},
    {GbbmCore::PCB_LPCB, 0, {kLpcbHeader, kLpcbHeader, kImage, kImage}},
    {GbbmCore::PCB_LPCB, 1, {kLockedMap, kLockedMap, kLockedMapStart, kLockedMapStart}},
};

}  // namespace

const char* const BBMgr_GBBM2::m_OS_startblk_str = "OS: Start block";
const char* const BBMgr_GBBM2::m_OS_numblks_str = "OS: Number of blocks";

BBMgr_GBBM2::BBMgr_GBBM2(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                         uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                         uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                         uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_gbbm(*this, 3),
      m_pages(*this, m_gbbm, kLayout) {}

BBMgr_GBBM2::~BBMgr_GBBM2() { dbgprintf("BBMgr_GBBM2: dtor\n"); }

BadBlockMgr* BBMgr_GBBM2::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_GBBM2>(p); }

void BBMgr_GBBM2::Initialize() {
    m_gbbm.ReadUnlockedStartAndBadMax();
    BadBlockMgr::Initialize();
    m_pages.Allocate();
    m_gbbm.ReadAreaSettings();
    // Required, though the layout does not depend on them.
    uint32_t unused = 0;
    SFValueGetPrivate(m_OS_startblk_str, &unused, __LINE__, kFile);
    SFValueGetPrivate(m_OS_numblks_str, &unused, __LINE__, kFile);
    m_gbbm.PostUnlockedAreaStart();
    m_gbbm.CheckAreas();
    m_gbbm.SelectPcbBlocks();
}

// ---- slots ----

void BBMgr_GBBM2::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) { m_gbbm.BlockNumTranslate(logical, phys); }

uint32_t BBMgr_GBBM2::NumBlocksProgGet() { return m_gbbm.NumBlocksProgGet(); }

uint32_t BBMgr_GBBM2::NumBlocksReadGet() { return m_gbbm.m_image_blk_cnt; }

uint32_t BBMgr_GBBM2::NumWordsProgPerPageGet(uint32_t block, uint32_t) { return m_gbbm.NumWordsProgPerPageGet(block); }

uint32_t BBMgr_GBBM2::NumWordsReadPerPageGet(uint32_t, uint32_t) { return m_gbbm.NumWordsReadPerPageGet(); }

bool BBMgr_GBBM2::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate() != 0;
}

void BBMgr_GBBM2::NewImageDataNotify() {}

int BBMgr_GBBM2::CalculateReplacementBlks() { return m_gbbm.CalculateReplacementBlks(); }

int BBMgr_GBBM2::PCBBufferGenerate() {
    const int r = CalculateReplacementBlks();
    if (r) return r;
    return m_pages.Build(nullptr, 0);
}

void BBMgr_GBBM2::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) {
    uint32_t k = 0;
    if (m_pages.PageDataGetV2(block, page, k, mode, ptr, info)) return;
    // No layout of the PCB pages is known for 2048 main words yet.
    if (m_page_size != 1024) Raise(552, __LINE__, kFile, "Under development.");
    const GbbmPcbPages::ComposedPage* row =
        GbbmPcbPages::Find(kPcbPages1024, sizeof kPcbPages1024 / sizeof kPcbPages1024[0], k, page);
    if (!row) return m_pages.ServeBlank(DATA_MODE_PER_DUT, mode, ptr);
    uint8_t* image[4] = {nullptr, nullptr, nullptr, nullptr};
    if (GbbmPcbPages::UsesImage(*row)) {
        DATA_MODE_E image_mode;
        BadBlockMgr::PageDataGet(block, 0, image_mode, image, info);
    }
    m_pages.Compose(row->sector, image[0], mode, ptr);
}

BBM_REGISTER_SCHEME("Samsung GBBM2", 33, "schemes/gbbm/BBMgr_GBBM2.cpp", BBMgr_GBBM2::Construct)
