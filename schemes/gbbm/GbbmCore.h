// The shared core of the Samsung global bad-block management (GBBM) schemes:
// the user block area (UBA) that takes the image and the reserved block area
// (RBA) at the device end, the area settings and their checks, the pool
// control blocks (PCB blocks) and replacement blocks of every socket, the
// translation of logical blocks, the map contents and the spare bytes of
// small pages.
//
// A GBBM scheme derives from BadBlockMgr and holds one GbbmCore, built with
// the scheme itself as owner. Its Initialize calls, in the scheme's order:
//   ReadUnlockedStartAndBadMax()   before BadBlockMgr::Initialize
//   ReadAreaSettings()             RBA start and size, UBA start, event lines
//   PostUnlockedAreaStart()        "m_UnlockedAreaStartBlk=%d"
//   CheckAreas()                   the area checks and m_image_blk_cnt
//   SelectBlocks(map, first, n)    then FlashProgAPI::SectorSelectApply
// and after each power-up CalculateReplacementBlks() before it builds its
// pages (WriteMap, FailMapTooSmall, SetSpareAreaValues, ExchangeFor16BitBus
// and the builders of GbbmPages.h). BlockNumTranslate and the block and word
// counts serve the scheme's slots of the same names.
//
// Logical blocks 0 to m_image_blk_cnt - 1 are the UBA blocks from
// m_usUBAStartNo on; m_image_blk_cnt + k is PCB index k of each socket:
//   three PCB blocks (v2):  0 UPCB 1, 1 UPCB 2, 2 LPCB
//   six PCB blocks (v2.2):  0 U1, 1 U2, 2 U3, 3 U4, 4 L1, 5 L2
// The upper PCB blocks are the lowest good blocks from m_usRBAStartNo up, the
// lower ones the highest good blocks of the device.
//
// A scheme whose boot loader skips its bad blocks instead (blocks below
// m_unreplaced_below) sets that member before the first power-up: those
// blocks then keep no replacement and appear in no map.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "schemes/gbbm/GbbmPages.h"

class GbbmCore {
public:
    static constexpr uint32_t kMaxPcbBlocks = 6;
    enum PCB_E : uint32_t { PCB_U1 = 0, PCB_U2 = 1, PCB_U3 = 2, PCB_U4 = 3, PCB_L1 = 4, PCB_L2 = 5 };
    enum PCB2_E : uint32_t { PCB_UPCB1 = 0, PCB_UPCB2 = 1, PCB_LPCB = 2 };

    static const char* const m_unlocked_start_str;  // "Unlocked area: Start block"

    // pcb_blocks: 3 (v2) or 6 (v2.2). The owner outlives the core.
    GbbmCore(BadBlockMgr& owner, uint32_t pcb_blocks);
    GbbmCore(const GbbmCore&) = delete;
    GbbmCore& operator=(const GbbmCore&) = delete;

    // ---- Initialize ----
    // Reads "Unlocked area: Start block" and "RBA area: Number of blocks" and
    // sets the owner's m_blk_bad_max to the RBA size less the PCB blocks, so
    // that the base Initialize sizes the bad-block lists from it. An RBA
    // smaller than the PCB blocks raises 553.
    void ReadUnlockedStartAndBadMax();
    // Reads "RBA area: Start block", "RBA area: Number of blocks" and "UBA
    // area: Start block" and posts their event lines.
    void ReadAreaSettings();
    void PostUnlockedAreaStart() const;
    // Reads the required settings "Partition k ID", "Partition k Attribute",
    // "Partition k Start" and "Partition k Length" in this order (k from 1).
    void ReadPartitionEntry(uint32_t k, gbbm::PartEntry& e) const;
    // Reads partitions 1 to 31 until the first setting that is missing: the
    // host raises for it and this catches it, ending the list there (values
    // of that partition read before it stay in values). Then posts
    // "Partition info number is %d \n" with the number of partitions read
    // whole and, unless that is 0, the "Last partition info" line of the last
    // one. Answers that number; nothing is posted when all 31 were read.
    uint32_t ReadPartitionList(gbbm::PartEntry values[gbbm::kMaxPartEntries]) const;
    // The entries of the partition page from the first n values: ID and
    // attribute as set; start and length divided by the block size in bytes
    // when "Partition Table Format start size" (required, read once per
    // entry) is nonzero, else as set.
    void BuildPartitionEntries(const gbbm::PartEntry* values, uint32_t n, gbbm::PartEntry* entries) const;
    // The area checks in their order, then m_image_blk_cnt; an image smaller
    // than the UBA start and the RBA together raises 553.
    void CheckAreas();
    // Switches blocks first to first + count - 1 on in the host's map
    // (0 erase, 1 program), block by block.
    void SelectBlocks(int32_t map, uint32_t first, uint32_t count) const;
    // Switches the PCB blocks on, first in the program and then in the erase
    // selection, and applies. The program selection is by logical block, where
    // the PCB blocks follow the image blocks; v2 names them so in the erase
    // selection too, v2.2 by the first device blocks of the RBA.
    void SelectPcbBlocks() const;

    // ---- after each power-up ----
    // Chooses every socket's PCB blocks and writes the replacement of each
    // listed block at or above m_unreplaced_below into its repl; raises 552 "RBA table overflow" when the
    // blocks taken upward would meet those taken downward. Returns 0.
    int CalculateReplacementBlks();
    // The block that holds device block b on socket s: the repl of the first
    // list entry of b, else b itself.
    uint32_t ReplacementOf(uint32_t s, uint32_t b) const;
    // Logical block to the four sockets' device blocks; 40 at or beyond
    // NumBlocksProgGet.
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) const;
    uint32_t NumBlocksProgGet() const { return m_image_blk_cnt + m_pcb_blocks; }
    // PCB blocks are always programmed with their spare bytes.
    uint32_t NumWordsProgPerPageGet(uint32_t block) const;
    uint32_t NumWordsReadPerPageGet() const;
    bool IsPcbBlock(uint32_t logical) const { return logical >= m_image_blk_cnt; }

    // ---- maps ----
    // The unlocked map lists the entries of [m_UnlockedAreaStartBlk,
    // m_usRBAStartNo), the locked map those of [m_unreplaced_below,
    // m_UnlockedAreaStartBlk), in list order; bad blocks of the RBA are in
    // neither.
    uint32_t MapEntryCount(uint32_t s, gbbm::GBBM_PAGE_E map) const;
    // The start bytes of sectors 0 to sectors - 1 and the first
    // 127 * sectors entries of socket s's map.
    void WriteMap(uint8_t* main, uint32_t sectors, uint32_t s, gbbm::GBBM_PAGE_E map) const;
    // Posts "Map table is too small for %d blocks on DUT%d \n" and reports
    // socket s with (6, 1 << s, 0, 1); true when the host said stop.
    bool FailMapTooSmall(uint32_t s, uint32_t entries) const;

    // ---- spare bytes and byte order ----
    // The 16-byte spare of a 512-byte page: EccGen3 of the page and, for
    // kinds 0, 2 and 3, the page address the target looks the page up by.
    void SetSpareAreaValues(const uint8_t* page, uint8_t* spare, gbbm::GBBM_PAGE_E kind) const;
    // Pages of 256 main words raise 552 "Under development."; any size other
    // than 512, 1024 and 2048 the debug line and 552 "Not defined spare area.".
    void CheckServedPageSize() const;
    // Exchanges the bytes of every bus word of a page buffer on a 16-bit
    // device, unless the host's flag 8 says the buffers are already in bus order.
    void ExchangeFor16BitBus(uint8_t* page_buf) const;
    bool ExchangesFor16BitBus() const;

    uint32_t m_usRBAStartNo = 0;
    uint32_t m_usRBABlkAmount = 0;
    uint32_t m_usUBAStartNo = 0;
    uint32_t m_UnlockedAreaStartBlk = 0;
    uint32_t m_image_blk_cnt = 0;
    uint32_t m_pcb_blk[4][kMaxPcbBlocks] = {};
    uint32_t m_unreplaced_below = 0;

private:
    [[noreturn]] void Raise(uint32_t code, uint16_t line, const char* text) const;
    bool IsBad(uint32_t s, uint32_t b) const;
    uint32_t Listed(uint32_t s) const;

    BadBlockMgr& m_bbm;
    const uint32_t m_pcb_blocks;
};
