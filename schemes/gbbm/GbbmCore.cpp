#include "schemes/gbbm/GbbmCore.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/ecc/EccHamming.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/gbbm/GbbmCore.cpp";

}  // namespace

const char* const GbbmCore::m_unlocked_start_str = "Unlocked area: Start block";

GbbmCore::GbbmCore(BadBlockMgr& owner, uint32_t pcb_blocks)
    : m_bbm(owner), m_pcb_blocks(pcb_blocks > kMaxPcbBlocks ? kMaxPcbBlocks : pcb_blocks) {}

void GbbmCore::Raise(uint32_t code, uint16_t line, const char* text) const {
    m_bbm.m_flashapi_p->ExceptionThrow(code, line, kFile, text);
    ExcErrorMsg(code, line, kFile, text);
}

// ---- Initialize ----

void GbbmCore::ReadUnlockedStartAndBadMax() {
    uint32_t rba_size = 0;
    m_bbm.SFValueGetPrivate(m_unlocked_start_str, &m_UnlockedAreaStartBlk, __LINE__, kFile);
    m_bbm.SFValueGetPrivate(BadBlockMgr::m_spec_func_RBA_size, &rba_size, __LINE__, kFile);
    // Fewer RBA blocks than PCB blocks would wrap the allowed bad-block count.
    if (rba_size < m_pcb_blocks) Raise(553, __LINE__, "Invalid setting for \"RBA area: Number of blocks\"");
    // An RBA larger than the device fails the area checks right after the
    // base Initialize; until then the lists need no more room than the
    // device has blocks.
    const uint32_t pool = rba_size < m_bbm.m_dev_blocks ? rba_size : m_bbm.m_dev_blocks;
    m_bbm.m_blk_bad_max = pool > m_pcb_blocks ? pool - m_pcb_blocks : 0;
}

void GbbmCore::ReadPartitionEntry(uint32_t k, gbbm::PartEntry& e) const {
    static const char* const kField[4] = {"ID", "Attribute", "Start", "Length"};
    uint32_t* value[4] = {&e.ID, &e.Attribute, &e.Start, &e.Length};
    for (int f = 0; f < 4; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "Partition %u %s", static_cast<unsigned>(k), kField[f]);
        m_bbm.SFValueGetPrivate(name, value[f], __LINE__, kFile);
    }
}

uint32_t GbbmCore::ReadPartitionList(gbbm::PartEntry values[gbbm::kMaxPartEntries]) const {
    uint32_t count = 0;
    try {
        for (; count < gbbm::kMaxPartEntries; ++count) ReadPartitionEntry(count + 1, values[count]);
        return count;
    } catch (...) {
        // A missing partition setting ends the list; the job goes on.
    }
    char line[160];
    std::snprintf(line, sizeof line, "Partition info number is %d \n", static_cast<int>(count));
    m_bbm.m_flashapi_p->EvtLogPost(line);
    // Without partition 1 there is no last partition to show.
    if (count == 0) return 0;
    const gbbm::PartEntry& last = values[count - 1];
    std::snprintf(line, sizeof line,
                  "Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                  static_cast<int>(count), static_cast<unsigned>(last.ID), static_cast<unsigned>(last.Attribute),
                  static_cast<unsigned>(last.Start), static_cast<unsigned>(last.Length));
    m_bbm.m_flashapi_p->EvtLogPost(line);
    return count;
}

void GbbmCore::BuildPartitionEntries(const gbbm::PartEntry* values, uint32_t n, gbbm::PartEntry* entries) const {
    static const char kByteUnits[] = "Partition Table Format start size";
    const uint32_t block_bytes = m_bbm.m_pages_per_blk * m_bbm.m_page_size * m_bbm.m_dev_word_size;
    for (uint32_t j = 0; j < n && j < gbbm::kMaxPartEntries; ++j) {
        uint32_t in_bytes = 0;
        m_bbm.SFValueGetPrivate(kByteUnits, &in_bytes, __LINE__, kFile);
        entries[j] = values[j];
        if (in_bytes && block_bytes) {
            entries[j].Start = values[j].Start / block_bytes;
            entries[j].Length = values[j].Length / block_bytes;
        }
    }
}

void GbbmCore::ReadAreaSettings() {
    char line[96];
    m_bbm.SFValueGetPrivate(BadBlockMgr::m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, kFile);
    m_bbm.SFValueGetPrivate(BadBlockMgr::m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, kFile);
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                  static_cast<int>(m_usRBABlkAmount));
    m_bbm.m_flashapi_p->EvtLogPost(line);
    m_bbm.SFValueGetPrivate(BadBlockMgr::m_spec_func_UBA_start, &m_usUBAStartNo, __LINE__, kFile);
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", static_cast<int>(m_usUBAStartNo));
    m_bbm.m_flashapi_p->EvtLogPost(line);
}

void GbbmCore::PostUnlockedAreaStart() const {
    char line[48];
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));
    m_bbm.m_flashapi_p->EvtLogPost(line);
}

void GbbmCore::CheckAreas() {
    m_bbm.ReserveAreaCheck(m_usUBAStartNo, m_usRBAStartNo, m_usRBABlkAmount, true);
    if (m_UnlockedAreaStartBlk < m_usUBAStartNo) Raise(553, __LINE__, "Start of second partition is below UBA start");
    if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
        Raise(553, __LINE__, "Start of second partition overlaps with RBA area");
    // The image holds the UBA from its first block on and is as large as the
    // device: a smaller one would leave a negative count of image blocks.
    const uint64_t taken = static_cast<uint64_t>(m_usUBAStartNo) + m_usRBABlkAmount;
    if (m_bbm.m_image_blocks < taken) Raise(553, __LINE__, "Invalid setting for \"UBA area: Start block\"");
    m_image_blk_cnt = static_cast<uint32_t>(m_bbm.m_image_blocks - taken);
}

void GbbmCore::SelectBlocks(int32_t map, uint32_t first, uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i) m_bbm.m_flashapi_p->SectorSelectSet(map, first + i, true);
}

void GbbmCore::SelectPcbBlocks() const {
    SelectBlocks(1, m_image_blk_cnt, m_pcb_blocks);
    SelectBlocks(0, m_pcb_blocks == kMaxPcbBlocks ? m_usRBAStartNo : m_image_blk_cnt, m_pcb_blocks);
    m_bbm.m_flashapi_p->SectorSelectApply();
}

// ---- PCB blocks and replacements ----

uint32_t GbbmCore::Listed(uint32_t s) const {
    if (!m_bbm.m_bad_list[s]) return 0;
    return m_bbm.m_bad_listed[s] < m_bbm.m_bad_list_cap ? m_bbm.m_bad_listed[s] : m_bbm.m_bad_list_cap;
}

bool GbbmCore::IsBad(uint32_t s, uint32_t b) const {
    const uint32_t n = Listed(s);
    for (uint32_t i = 0; i < n; ++i)
        if (m_bbm.m_bad_list[s][i].block == b) return true;
    return false;
}

int GbbmCore::CalculateReplacementBlks() {
    const uint32_t lower = m_pcb_blocks == kMaxPcbBlocks ? 2 : 1;
    const uint32_t upper = m_pcb_blocks - lower;
    for (uint32_t s = 0; s < 4; ++s) {
        // The blocks from up to down are free; everything taken downward
        // stays above everything taken upward.
        int64_t down = static_cast<int64_t>(m_bbm.m_dev_blocks) - 1;
        int64_t up = m_usRBAStartNo;
        auto take_down = [&]() {
            while (down >= up && IsBad(s, static_cast<uint32_t>(down))) --down;
            if (down < up) Raise(552, __LINE__, "RBA table overflow");
            return static_cast<uint32_t>(down--);
        };
        auto take_up = [&]() {
            while (up <= down && IsBad(s, static_cast<uint32_t>(up))) ++up;
            if (up > down) Raise(552, __LINE__, "RBA table overflow");
            return static_cast<uint32_t>(up++);
        };
        for (uint32_t k = 0; k < lower; ++k) m_pcb_blk[s][upper + k] = take_down();
        for (uint32_t k = 0; k < upper; ++k) m_pcb_blk[s][k] = take_up();

        const uint32_t n = Listed(s);
        for (uint32_t i = 0; i < n; ++i) {
            BadBlockMgr::BadBlkTable& e = m_bbm.m_bad_list[s][i];
            // The boot loader skips its own bad blocks: they take no block.
            if (e.block < m_unreplaced_below) continue;
            if (e.block < m_UnlockedAreaStartBlk)
                e.repl = take_down();
            else if (e.block < m_usRBAStartNo)
                e.repl = take_up();
            else
                e.repl = e.block;
        }
        if (m_pcb_blocks == kMaxPcbBlocks)
            dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", static_cast<int>(s),
                      static_cast<int>(m_pcb_blk[s][PCB_U3]), static_cast<int>(s),
                      static_cast<int>(m_pcb_blk[s][PCB_L1]));
    }
    return 0;
}

uint32_t GbbmCore::ReplacementOf(uint32_t s, uint32_t b) const {
    const uint32_t n = Listed(s);
    for (uint32_t i = 0; i < n; ++i)
        if (m_bbm.m_bad_list[s][i].block == b) return m_bbm.m_bad_list[s][i].repl;
    return b;
}

void GbbmCore::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) const {
    if (logical >= NumBlocksProgGet()) Raise(40, __LINE__, nullptr);
    for (uint32_t s = 0; s < 4; ++s)
        phys[s] =
            IsPcbBlock(logical) ? m_pcb_blk[s][logical - m_image_blk_cnt] : ReplacementOf(s, logical + m_usUBAStartNo);
}

uint32_t GbbmCore::NumWordsProgPerPageGet(uint32_t block) const {
    const bool spare = m_bbm.m_prog_spare || IsPcbBlock(block);
    return m_bbm.m_page_size + (spare ? m_bbm.m_spare_sz : 0);
}

uint32_t GbbmCore::NumWordsReadPerPageGet() const {
    return m_bbm.m_page_size + (m_bbm.m_prog_spare == 1 ? m_bbm.m_spare_sz : 0);
}

// ---- maps ----

namespace {

bool InMap(uint32_t b, gbbm::GBBM_PAGE_E map, uint32_t first_mapped, uint32_t unlocked_start, uint32_t rba_start) {
    if (map == gbbm::GBBM_PAGE_LOCKED_MAP) return first_mapped <= b && b < unlocked_start;
    return unlocked_start <= b && b < rba_start;
}

}  // namespace

uint32_t GbbmCore::MapEntryCount(uint32_t s, gbbm::GBBM_PAGE_E map) const {
    uint32_t count = 0;
    const uint32_t n = Listed(s);
    for (uint32_t i = 0; i < n; ++i)
        if (InMap(m_bbm.m_bad_list[s][i].block, map, m_unreplaced_below, m_UnlockedAreaStartBlk, m_usRBAStartNo)) ++count;
    return count;
}

void GbbmCore::WriteMap(uint8_t* main, uint32_t sectors, uint32_t s, gbbm::GBBM_PAGE_E map) const {
    for (uint32_t j = 0; j < sectors; ++j) gbbm::WriteMapSectorStart(main, j);
    const uint32_t room = sectors * gbbm::kMapEntriesPerSector;
    uint32_t written = 0;
    const uint32_t n = Listed(s);
    for (uint32_t i = 0; i < n && written < room; ++i) {
        const BadBlockMgr::BadBlkTable& e = m_bbm.m_bad_list[s][i];
        if (!InMap(e.block, map, m_unreplaced_below, m_UnlockedAreaStartBlk, m_usRBAStartNo)) continue;
        gbbm::WriteMapEntry(main, written++, e.block, e.repl - m_usRBAStartNo);
    }
}

bool GbbmCore::FailMapTooSmall(uint32_t s, uint32_t entries) const {
    char line[80];
    std::snprintf(line, sizeof line, "Map table is too small for %d blocks on DUT%d \n", static_cast<int>(entries),
                  static_cast<int>(s + 1));
    m_bbm.m_flashapi_p->EvtLogPost(line);
    return m_bbm.m_flashapi_p->DUTFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << s), 0, 1) == 0;
}

// ---- spare bytes and byte order ----

void GbbmCore::SetSpareAreaValues(const uint8_t* page, uint8_t* spare, gbbm::GBBM_PAGE_E kind) const {
    EccGen3(page, false);
    const uint8_t ecc[3] = {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
    const uint32_t ppb = m_bbm.m_pages_per_blk;
    uint32_t address = 0;
    switch (kind) {
        case gbbm::GBBM_PAGE_UPCB_HDR: address = m_usRBAStartNo * ppb; break;
        case gbbm::GBBM_PAGE_LPCB_HDR: address = (m_bbm.m_dev_blocks - 1) * ppb; break;
        case gbbm::GBBM_PAGE_UNLOCKED_MAP: address = m_usRBAStartNo * ppb + 2; break;
        case gbbm::GBBM_PAGE_PARTITION: return;
        default: {
            static const uint8_t kNoAddress[13] = {0xFE, 0xFF, 0xFF, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(spare, kNoAddress, sizeof kNoAddress);
            std::memcpy(spare + 3, ecc, 3);
            return;
        }
    }
    static const uint8_t kAddressed[16] = {0, 0,    0,    0xFE, 0xFF, 0xFF, 0,    0,
                                           0, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(spare, kAddressed, sizeof kAddressed);
    spare[0] = static_cast<uint8_t>(address);
    spare[1] = static_cast<uint8_t>(address >> 8);
    spare[2] = static_cast<uint8_t>(address >> 16);
    std::memcpy(spare + 6, ecc, 3);
}

void GbbmCore::CheckServedPageSize() const {
    switch (m_bbm.m_page_size) {
        case 512:
        case 1024:
        case 2048: return;
        case 256: Raise(552, __LINE__, "Under development.");
        default:
            dbgprintf("m_page_size = %d\n", static_cast<int>(m_bbm.m_page_size));
            Raise(552, __LINE__, "Not defined spare area.");
    }
}

bool GbbmCore::ExchangesFor16BitBus() const {
    return m_bbm.m_dev_word_size == 2 && !m_bbm.m_flashapi_p->ParamFlagGet(8);
}

void GbbmCore::ExchangeFor16BitBus(uint8_t* page_buf) const {
    if (ExchangesFor16BitBus()) m_bbm.BBMgr_SwapEndian(page_buf, m_bbm.m_page_sz_bytes, nullptr, 16);
}
