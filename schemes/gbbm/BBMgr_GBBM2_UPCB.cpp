#include "schemes/gbbm/BBMgr_GBBM2_UPCB.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/gbbm/BBMgr_GBBM2_UPCB.cpp";

using gbbm::sector::kImage;
using gbbm::sector::kLockedMap;
using gbbm::sector::kLockedMapStart;
using gbbm::sector::kLpcbHeader;
using gbbm::sector::kUnlockedMap;
using gbbm::sector::kUnlockedMapStart;
using gbbm::sector::kUpcbHeader;

// The UPCB header names UPCB 2, the LPCB header the LPCB itself; the
// page-address spare bytes of 512-word pages on every bus.
const GbbmPcbPages::Layout kLayout = {GbbmCore::PCB_UPCB2, GbbmCore::PCB_LPCB, false, true, nullptr, false};

// 1024 and 2048 main words: page 0 of each PCB block is its image page with
// the header over sectors 0 and 1.
const GbbmPcbPages::ComposedPage kPcbPages[] = {
    {GbbmCore::PCB_UPCB1, 0, {kUpcbHeader, kUpcbHeader, kImage, kImage}},
    {GbbmCore::PCB_UPCB1, 1, {kUnlockedMap, kUnlockedMap, kUnlockedMapStart, kUnlockedMapStart}},
    {GbbmCore::PCB_UPCB2, 0, {kUpcbHeader, kUpcbHeader, kImage, kImage}},
    {GbbmCore::PCB_UPCB2, 1, {kUnlockedMap, kUnlockedMap, kUnlockedMapStart, kUnlockedMapStart}},
    {GbbmCore::PCB_LPCB, 0, {kLpcbHeader, kLpcbHeader, kImage, kImage}},
    {GbbmCore::PCB_LPCB, 1, {kLockedMap, kLockedMap, kLockedMapStart, kLockedMapStart}},
};

}  // namespace

const char* const BBMgr_GBBM2_UPCB::m_OS_startblk_str = "OS: Start block";
const char* const BBMgr_GBBM2_UPCB::m_OS_numblks_str = "OS: Number of blocks";
const char* const BBMgr_GBBM2_UPCB::m_LPCB_location_str = "LPCB location in image file";

BBMgr_GBBM2_UPCB::BBMgr_GBBM2_UPCB(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                   uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                   FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                   uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                   uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_gbbm(*this, 3),
      m_pages(*this, m_gbbm, kLayout) {}

BBMgr_GBBM2_UPCB::~BBMgr_GBBM2_UPCB() {
    dbgprintf("BBMgr_GBBM2_UPCB: dtor\n");
    delete[] m_extra_page;
}

BadBlockMgr* BBMgr_GBBM2_UPCB::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_GBBM2_UPCB>(p); }

void BBMgr_GBBM2_UPCB::Initialize() {
    m_gbbm.ReadUnlockedStartAndBadMax();
    BadBlockMgr::Initialize();
    m_pages.Allocate();
    if (!m_extra_page) m_extra_page = new uint8_t[m_page_sz_bytes];
    m_gbbm.ReadAreaSettings();
    // Required, though the layout does not depend on them.
    uint32_t unused = 0;
    SFValueGetPrivate(m_OS_startblk_str, &unused, __LINE__, kFile);
    SFValueGetPrivate(m_OS_numblks_str, &unused, __LINE__, kFile);
    m_gbbm.PostUnlockedAreaStart();
    ReadLpcbLocation();
    m_gbbm.CheckAreas();
    // Read and program jobs cover the PCB blocks already: nothing to select.
    m_flashapi_p->SectorSelectApply();
}

void BBMgr_GBBM2_UPCB::ReadLpcbLocation() {
    static const char* const kLines[3] = {"m_LPCB_Location=0, Next block after UPCB#2",
                                          "m_LPCB_Location=1, Last block of device image",
                                          "m_LPCB_Location=2, Last block of device image (DLL handle)"};
    uint32_t location = 0;
    SFValueGetPrivate(m_LPCB_location_str, &location, __LINE__, kFile);
    char line[64];
    if (location < 3)
        std::snprintf(line, sizeof line, "%s", kLines[location]);
    else
        std::snprintf(line, sizeof line, "Error: m_LPCB_Location = %d is larger than 2", static_cast<int>(location));
    m_flashapi_p->EvtLogPost(line);
    // The DLL has placed the LPCB after UPCB 2 already; an unknown value is
    // taken as that usual place.
    m_LPCB_Location = location == 1 ? 1 : 0;
}

// ---- slots ----

void BBMgr_GBBM2_UPCB::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    m_gbbm.BlockNumTranslate(logical, phys);
}

uint32_t BBMgr_GBBM2_UPCB::NumBlocksProgGet() { return m_gbbm.NumBlocksProgGet(); }

uint32_t BBMgr_GBBM2_UPCB::NumBlocksReadGet() { return m_gbbm.NumBlocksProgGet(); }

uint32_t BBMgr_GBBM2_UPCB::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    return m_gbbm.NumWordsProgPerPageGet(block);
}

uint32_t BBMgr_GBBM2_UPCB::NumWordsReadPerPageGet(uint32_t, uint32_t) { return m_gbbm.NumWordsReadPerPageGet(); }

bool BBMgr_GBBM2_UPCB::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate() != 0;
}

void BBMgr_GBBM2_UPCB::NewImageDataNotify() {}

int BBMgr_GBBM2_UPCB::CalculateReplacementBlks() { return m_gbbm.CalculateReplacementBlks(); }

int BBMgr_GBBM2_UPCB::PCBBufferGenerate() {
    const int r = CalculateReplacementBlks();
    if (r) return r;
    return m_pages.Build(nullptr, 0);
}

// ---- page data ----

void BBMgr_GBBM2_UPCB::PageDataGetExtra(uint32_t b, uint32_t p, DATA_MODE_E& mode, uint8_t* ptr[4],
                                        ImagePageInfo& info) {
    mode = DATA_MODE_COMMON;
    const uint64_t page_bytes = m_page_sz_bytes;
    const uint64_t offset = (static_cast<uint64_t>(b) * m_pages_per_blk + p) * page_bytes;
    if (offset >= static_cast<uint64_t>(m_image_blocks) * m_pages_per_blk * page_bytes || p > m_pages_per_blk)
        Raise(40, __LINE__, kFile, nullptr);
    uint8_t* data = nullptr;
    if (info.buf && info.buf_last >= info.buf && offset >= info.img_offset &&
        offset - info.img_offset + page_bytes <= static_cast<uint64_t>(info.buf_last - info.buf) + 1) {
        data = info.buf + (offset - info.img_offset);
    } else {
        // Bytes past the image's end read FF.
        std::memset(m_extra_page, 0xFF, m_page_sz_bytes);
        if (m_flashapi_p->ImageDataGet(static_cast<uint32_t>(offset), m_extra_page, m_page_sz_bytes) == 0)
            Raise(40, __LINE__, kFile, nullptr);
        data = m_extra_page;
    }
    for (int s = 0; s < 4; ++s) ptr[s] = data;
}

void BBMgr_GBBM2_UPCB::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    if (m_LPCB_Location == 1 && block == m_gbbm.m_image_blk_cnt + GbbmCore::PCB_LPCB) {
        DATA_MODE_E mode;
        uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
        PageDataGetExtra(m_dev_blocks - 1, page, mode, ptr, info);
        dst = ptr[0];
        return;
    }
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
}

void BBMgr_GBBM2_UPCB::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                   ImagePageInfo& info) {
    uint32_t k = 0;
    if (m_pages.PageDataGetV2(block, page, k, mode, ptr, info)) return;
    const GbbmPcbPages::ComposedPage* row =
        GbbmPcbPages::Find(kPcbPages, sizeof kPcbPages / sizeof kPcbPages[0], k, page);
    if (!row) return m_pages.ServeBlank(DATA_MODE_COMMON, mode, ptr);
    uint8_t* image[4] = {nullptr, nullptr, nullptr, nullptr};
    DATA_MODE_E image_mode;
    if (GbbmPcbPages::UsesImage(*row)) {
        if (k == GbbmCore::PCB_LPCB && m_LPCB_Location == 1)
            PageDataGetExtra(m_dev_blocks - 1, 0, image_mode, image, info);
        else
            BadBlockMgr::PageDataGet(block, 0, image_mode, image, info);
    }
    m_pages.Compose(row->sector, image[0], mode, ptr);
    if (k != GbbmCore::PCB_UPCB2 || page != 0) return;
    // UPCB 2's header names UPCB 1, so that the two name each other.
    const bool exchanged = m_gbbm.ExchangesFor16BitBus();
    for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t upcb1 = m_gbbm.m_pcb_blk[s][GbbmCore::PCB_UPCB1];
        for (uint32_t sector = 0; sector < 2; ++sector) {
            uint8_t* field = ptr[s] + sector * gbbm::kSectorBytes + 10;
            StoreLe16(field, upcb1);
            if (exchanged) std::swap(field[0], field[1]);
        }
    }
}

BBM_REGISTER_SCHEME("Samsung GBBM2_UPCB", 28, "schemes/gbbm/BBMgr_GBBM2_UPCB.cpp", BBMgr_GBBM2_UPCB::Construct)
