/*
 * Lays out a device for this scheme and answers which physical block and which page data belong to
 * a logical block. Initialize reads the partition list and host settings, checks that the areas
 * fit together and sets the program selection. Once the bad blocks are listed, BadBlocksReadNotify
 * checks the boot area's padding budget and has PCBBufferGenerate choose replacements and build
 * the PCB pages. BlockNumTranslate and PageDataGet then rely on those results, so they belong
 * after both steps. GbbmCore holds the area limits and replacements, and GbbmPcbPages the page
 * buffers.
 */
#include "schemes/gbbm/BBMgr_ADI_XSR.h"

#include <cstdio>

#include "ProgAPI.h"
#include "bbm/ecc/GbbmSectorEcc.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/gbbm/BBMgr_ADI_XSR.cpp";
// Name of the host setting that ReadSettings stores in m_dwBootLoaderBlks.
const char kBootCodeSize[] = "BootCode SizeBlock";

using gbbm::sector::kBlank;
using gbbm::sector::kEmptyMap;
using gbbm::sector::kLockedMap;
using gbbm::sector::kLpcbHeader;
using gbbm::sector::kPartition;
using gbbm::sector::kUnlockedMap;
using gbbm::sector::kUpcbHeader;

// The UPCB header names U4, the LPCB header L2.
const GbbmPcbPages::Layout kLayout = {GbbmCore::PCB_U4, GbbmCore::PCB_L2, true, false, BBMgr_ADI_XSR::GetECC, true};

// The composed pages of U3 and L1. The second halves of the map pages are the
// empty map page with a code of its own, which the driver checks as it
// checks every sector.
const GbbmPcbPages::ComposedPage kPcbPages[] = {
    {GbbmCore::PCB_U3, 0, {kUpcbHeader, kUpcbHeader, kBlank, kBlank}},
    {GbbmCore::PCB_U3, 1, {kUnlockedMap, kUnlockedMap, kEmptyMap, kEmptyMap}},
    {GbbmCore::PCB_L1, 0, {kLpcbHeader, kLpcbHeader, kPartition, kPartition}},
    {GbbmCore::PCB_L1, 1, {kLockedMap, kLockedMap, kEmptyMap, kEmptyMap}},
};

}  // namespace

// m_pages is handed m_gbbm, so m_gbbm has to stay declared ahead of it in the class: members are
// constructed in declaration order.
BBMgr_ADI_XSR::BBMgr_ADI_XSR(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                             uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                             uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                             uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_gbbm(*this, GbbmCore::kMaxPcbBlocks),
      m_pages(*this, m_gbbm, kLayout) {
    // The boot loader skips its bad blocks: they take no replacement.
    m_gbbm.m_unreplaced_below = kBootAreaBlocks;
}

BBMgr_ADI_XSR::~BBMgr_ADI_XSR() { dbgprintf("BBMgr_ADI_XSR: dtor\n"); }

BadBlockMgr* BBMgr_ADI_XSR::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_ADI_XSR>(p); }

void BBMgr_ADI_XSR::GetECC(const uint8_t* data, uint8_t* f) { ecc::AdiSectorCode(data, f); }

// ---- Initialize ----

void BBMgr_ADI_XSR::Initialize() {
    // The order of the last steps matters: CheckAreas tests the values ReadSettings has just
    // fetched, and SelectBlocks uses them as loop bounds.
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    InitializePartInfo();
    m_gbbm.ReadUnlockedStartAndBadMax();
    BadBlockMgr::Initialize();
    m_pages.Allocate();
    ReadSettings();
    CheckAreas();
    SelectBlocks();
}

// Keeps the list as read, with its length; PCBBufferGenerate turns it into m_part_entry after the
// bad blocks are known.
void BBMgr_ADI_XSR::InitializePartInfo() {
    m_partition_num = static_cast<uint8_t>(m_gbbm.ReadPartitionList(m_part_value));
    dbgprintf("m_partition_num = %d\n", static_cast<int>(m_partition_num));
}

void BBMgr_ADI_XSR::ReadSettings() {
    SFValueGetPrivate(m_spec_func_RBA_start, &m_gbbm.m_usRBAStartNo, __LINE__, kFile);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_gbbm.m_usRBABlkAmount, __LINE__, kFile);
    SFValueGetPrivate(kBootCodeSize, &m_dwBootLoaderBlks, __LINE__, kFile);
    char line[96];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d",
                  static_cast<int>(m_gbbm.m_usRBAStartNo), static_cast<int>(m_gbbm.m_usRBABlkAmount),
                  static_cast<int>(m_dwBootLoaderBlks));
    m_flashapi_p->EvtLogPost(line);
    m_gbbm.PostUnlockedAreaStart();
}

void BBMgr_ADI_XSR::CheckAreas() {
    // Summed in 64 bits so that a huge start or size cannot wrap around and pass the comparisons
    // below.
    const uint64_t rba_end = static_cast<uint64_t>(m_gbbm.m_usRBAStartNo) + m_gbbm.m_usRBABlkAmount;
    if (m_image_blocks > m_dev_blocks) Raise(553, __LINE__, kFile, "Image blks exceed device blks");
    if (rba_end > m_dev_blocks) Raise(553, __LINE__, kFile, "RBA area exceeds device size.");
    // PageDataGet counts the PCB blocks from the image's end less the RBA,
    // BlockNumTranslate from the RBA start: they must be the same blocks.
    if (rba_end != m_image_blocks) Raise(553, __LINE__, kFile, "RBA area is not at the end of the device");
    if (m_gbbm.m_UnlockedAreaStartBlk < kBootAreaBlocks)
        Raise(553, __LINE__, kFile, "Start of second partition is below UBA start");
    if (m_gbbm.m_UnlockedAreaStartBlk >= m_gbbm.m_usRBAStartNo)
        Raise(553, __LINE__, kFile, "Start of second partition overlaps with RBA area");
    // A size of 8 is refused as well, so at least one block of the boot area is left as padding: 7
    // loader blocks leave 1.
    if (m_dwBootLoaderBlks >= kBootAreaBlocks)
        Raise(553, __LINE__, kFile, "bootloader block size overlaps with XSR area");
    // As the RBA ends where the image ends, this equals the RBA start: 2048 image blocks with an
    // RBA of 48 give 2000.
    m_gbbm.m_image_blk_cnt = m_image_blocks - m_gbbm.m_usRBABlkAmount;
}

// The program selection only: the boot area's padding blocks out, the six
// PCB blocks in, the rest of the RBA out. The erase selection stays the host's.
void BBMgr_ADI_XSR::SelectBlocks() const {
    // With 5 loader blocks this deselects blocks 5, 6 and 7. Bad blocks may still push loader data
    // into them, which BootBlockOf works out for each socket.
    for (uint32_t b = m_dwBootLoaderBlks; b < kBootAreaBlocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    m_gbbm.SelectBlocks(1, m_gbbm.m_usRBAStartNo, GbbmCore::kMaxPcbBlocks);
    for (uint32_t b = m_gbbm.m_usRBAStartNo + GbbmCore::kMaxPcbBlocks; b < m_dev_blocks; ++b)
        m_flashapi_p->SectorSelectSet(1, b, false);
    m_flashapi_p->SectorSelectApply();
}

// ---- power-up ----

bool BBMgr_ADI_XSR::BadBlocksReadNotify() {
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    // A stop from the base class ends the power-up here, before the padding check and the PCB
    // pages.
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    // A failing socket does not end the loop, so each socket over its budget gets its own message
    // before the stop takes effect.
    for (uint32_t s = 0; s < 4; ++s) {
        uint32_t in_boot_area = 0;
        for (uint32_t i = 0; i < m_bad_listed[s]; ++i)
            if (m_bad_list[s][i].block < kBootAreaBlocks) ++in_boot_area;
        // The budget is what the loader leaves free: with 5 loader blocks, 3 bad blocks in the
        // area pass and a fourth fails the socket.
        if (in_boot_area <= kBootAreaBlocks - m_dwBootLoaderBlks) continue;
        char line[128];
        std::snprintf(line, sizeof line,
                      "There are too many bad blocks in BootLoader Area on the device need:%d blocks of padding on "
                      "DUT%d \n",
                      static_cast<int>(in_boot_area), static_cast<int>(SocketNumChange(s + 1)));
        if (FailDut(s, line)) stop = true;
    }
    if (stop) return true;
    return PCBBufferGenerate() != 0;
}

int BBMgr_ADI_XSR::CalculateReplacementBlks() { return m_gbbm.CalculateReplacementBlks(); }

int BBMgr_ADI_XSR::PCBBufferGenerate() {
    m_gbbm.BuildPartitionEntries(m_part_value, m_partition_num, m_part_entry);
    const int r = CalculateReplacementBlks();
    // A nonzero result leaves the pages unbuilt and travels up to BadBlocksReadNotify, which
    // reports it as a stop.
    if (r) return r;
    return m_pages.Build(m_part_entry, m_partition_num);
}

// ---- slots ----

uint32_t BBMgr_ADI_XSR::BootBlockOf(uint32_t s, uint32_t l) const {
    // Bounded by the list's capacity, so a larger recorded count never leads to reading past the
    // array.
    const uint32_t listed = m_bad_listed[s] < m_bad_list_cap ? m_bad_listed[s] : m_bad_list_cap;
    // Entries of block 0 do not move the walk: a bad block 0 has failed the
    // socket at power-up already.
    uint32_t phys = l;
    uint32_t from = 0;
    // Each pass counts the bad blocks in the stretch just added, from..phys, and moves on by that
    // many; the list need not be sorted, but a block must be listed once. With blocks 2 and 3 bad
    // and l = 2, phys goes 2, 3, 4 and the third pass finds nothing. On a socket within its
    // budget, a loader block ends at block 7 or below: 5 loader blocks and 3 bad ones take l = 4
    // no further than 7.
    for (;;) {
        uint32_t skipped = 0;
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t b = m_bad_list[s][i].block;
            if (b != 0 && b >= from && b <= phys) ++skipped;
        }
        if (skipped == 0) return phys;
        from = phys + 1;
        phys += skipped;
    }
}

void BBMgr_ADI_XSR::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    if (logical > NumBlocksProgGet()) Raise(40, __LINE__, kFile, nullptr);
    const uint32_t rba = m_gbbm.m_usRBAStartNo;
    // Each socket is resolved on its own, since bad blocks differ between devices and one logical
    // block can land on four different physical ones.
    for (uint32_t s = 0; s < 4; ++s) {
        if (logical < kBootAreaBlocks) {
            phys[s] = BootBlockOf(s, logical);
        } else if (logical >= rba) {
            // Only the PCB blocks at the start of the RBA have a translation. With the RBA at 2000
            // and six PCB blocks, 2005 takes entry 5 of m_pcb_blk and 2006 raises the error.
            if (logical - rba >= GbbmCore::kMaxPcbBlocks) Raise(40, __LINE__, kFile, nullptr);
            phys[s] = m_gbbm.m_pcb_blk[s][logical - rba];
        } else {
            // Blocks between the boot area and the RBA keep their number unless the core has a
            // replacement for them on this socket.
            phys[s] = m_gbbm.ReplacementOf(s, logical);
        }
    }
}

uint32_t BBMgr_ADI_XSR::NumBlocksProgGet() { return m_gbbm.NumBlocksProgGet(); }

uint32_t BBMgr_ADI_XSR::NumBlocksReadGet() { return m_gbbm.NumBlocksProgGet(); }

uint32_t BBMgr_ADI_XSR::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    return m_gbbm.NumWordsProgPerPageGet(block);
}

uint32_t BBMgr_ADI_XSR::NumWordsReadPerPageGet(uint32_t, uint32_t) { return m_gbbm.NumWordsReadPerPageGet(); }

void BBMgr_ADI_XSR::NewImageDataNotify() {}

void BBMgr_ADI_XSR::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                ImagePageInfo& info) {
    // The row count is computed from the table, so adding a row to kPcbPages needs no change here.
    m_pages.PageDataGetV22(kPcbPages, sizeof kPcbPages / sizeof kPcbPages[0], block, page, mode, ptr, info);
}

BBM_REGISTER_SCHEME("XSR with ADI solution", 172, "schemes/gbbm/BBMgr_ADI_XSR.cpp", BBMgr_ADI_XSR::Construct)
