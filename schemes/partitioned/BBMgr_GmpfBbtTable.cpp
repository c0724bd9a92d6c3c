#include "schemes/partitioned/BBMgr_GmpfBbtTable.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "ProgAPI.h"

namespace {

// Table pages read back: page 0 of the last four blocks.
constexpr int kTablePages = 4;

}  // namespace

uint16_t* BBMgr_GmpfBbtTable::BuildMarkCodes64(BadBlockMgr& s, const char* no_memory) {
    return partition::BuildMarkCodes(
        s, 64, partition::MarkCodeRules{true, "device data width specified nither 16 nor 8!?", no_memory});
}

BBMgr_GmpfBbtTable::~BBMgr_GmpfBbtTable() {
    for (uint8_t*& page : m_bbt_page) {
        if (page) m_flashapi_p->BufFree(page);
        page = nullptr;
    }
    if (m_bb_info) m_flashapi_p->BufFree(m_bb_info);
    m_bb_info = nullptr;
}

void BBMgr_GmpfBbtTable::PostLine(const char* fmt, ...) const {
    char line[160];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    m_flashapi_p->EvtLogPost(line);
}

void BBMgr_GmpfBbtTable::CheckTableFits(uint32_t field_bytes, uint32_t page_bytes) const {
    // Blocks past the field would be left out of the table and bytes past it
    // read back as blocks.
    if (static_cast<uint64_t>(field_bytes) * 4 < m_dev_blocks || m_page_sz_bytes < page_bytes)
        Raise(553, __LINE__, SourceFile(), "Device geometry not supported by the Bbt0 table.");
}

void BBMgr_GmpfBbtTable::AllocTableBuffers() {
    for (uint8_t*& page : m_bbt_page) {
        if (page) continue;
        page = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_page_sz_bytes));
        if (!page)
            Raise(553, __LINE__, SourceFile(), NoMemoryText("Not Enough Available Memory., NULL == m_bbt_page\n"));
    }
    if (!m_bb_info) {
        m_bb_info = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_dev_blocks));
        if (!m_bb_info)
            Raise(553, __LINE__, SourceFile(), NoMemoryText("Not Enough Available Memory., NULL == m_bb_info\n"));
        std::memset(m_bb_info, 0, m_dev_blocks);
    }
}

uint32_t BBMgr_GmpfBbtTable::ReadPartitions() {
    const partition::PartitionTable t = Table();
    partition::ReadPartitionTable(*this, SchemeRules().settings, t, 1, partition::Checks::kConsecutive);
    uint32_t parts = 0;
    for (uint32_t i = 0; i < t.count; ++i)
        if (t.Used(i)) parts = i + 1;
    // Without a partition there is no last partition for the table.
    if (parts == 0) Raise(553, __LINE__, SourceFile(), "Invalid setting for \"QMP Partition 1 Start\"");
    return parts;
}

void BBMgr_GmpfBbtTable::RequireTableBlockSelected(uint32_t parts, uint64_t first, uint64_t end) const {
    // The pre-programming pass passes over an unselected table block: the job
    // would pass without a table on the devices.
    const uint64_t table = m_dev_blocks - 1;
    if (table >= first && table < end) return;
    char text[64];
    std::snprintf(text, sizeof text, "Invalid setting for \"QMP Partition %d Length\"", static_cast<int>(parts));
    Raise(553, __LINE__, SourceFile(), text);
}

void BBMgr_GmpfBbtTable::RememberTableBlockSelection() {
    m_table_block_erase = m_flashapi_p->SectorSelectedChk(0, m_dev_blocks - 1);
    m_table_block_program = m_flashapi_p->SectorSelectedChk(1, m_dev_blocks - 1);
    m_table_block_selection_known = true;
}

void BBMgr_GmpfBbtTable::SelectTableBlock(bool on) {
    m_flashapi_p->SectorSelectSet(0, m_dev_blocks - 1, on);
    m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 1, on);
    m_flashapi_p->SectorSelectApply();
}

void BBMgr_GmpfBbtTable::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    if (logical > m_dev_blocks - 1) Raise(552, __LINE__, SourceFile(), "Wrong Block # Passed In");
    BBMgr_QmpPartitioned::BlockNumTranslate(logical, phys);
}

int BBMgr_GmpfBbtTable::GetNumBlocksPreProg() { return 1; }

int BBMgr_GmpfBbtTable::GetPreProgBlock(uint32_t, uint32_t dutBlocks[4]) {
    BlockNumTranslate(m_dev_blocks - 1, dutBlocks);
    PostLine(PreProgramLine(), static_cast<int>(m_dev_blocks - 1));
    return static_cast<int>(m_dev_blocks - 1);
}

bool BBMgr_GmpfBbtTable::BadBlocksReadNotify() {
    // The stop belongs to this power-up's reading only: a later power-up
    // without a table reading (detection 0) must not inherit it.
    const bool read_back_stop = m_read_back_stop;
    m_read_back_stop = false;
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = MapPartitionsAndTable();
    if (PrintsPartitionTables()) PostPartitionTables();
    return stop || read_back_stop;
}

bool BBMgr_GmpfBbtTable::MapPartitionsAndTable() {
    const partition::PartitionTable t = Table();
    const uint32_t parts = PartitionsUsed();
    const bool table = TableInLastPartition();
    bool stop = false;
    for (uint32_t d = 0; d < 4; ++d) {
        uint32_t* map = m_blk_map[d];
        if (!map) continue;
        // Blocks outside every partition keep their own number.
        for (uint32_t l = 0; l < m_dev_blocks; ++l) map[l] = l;
        for (uint32_t i = 0; i < parts; ++i) t.bad_cnt[d][i] = 0;
        const BadBlkTable* list = m_bad_list[d];
        const uint32_t listed = list ? m_bad_listed[d] : 0;
        for (uint32_t i = 0; i < parts; ++i) {
            if (!t.Used(i)) continue;
            if (partition::CountPartitionBad(*this, t, d, i, SchemeRules().not_enough, list, listed)) stop = true;
            // The table partition is checked as the others: an End past the
            // device would put the table there.
            partition::AssertPartitionInDevice(*this, t, i);
            if (table && i + 1 == parts) {
                if (PlaceTable(d, i)) stop = true;
            } else {
                partition::SkipMapPartition(list, listed, t.start[i], t.end[i], t.start[i], map);
            }
        }
    }
    return stop;
}

bool BBMgr_GmpfBbtTable::PlaceTable(uint32_t d, uint32_t i) {
    const uint32_t start = m_part_start[i], end = m_part_end[i];
    uint32_t chosen = kNoBlock;
    for (uint32_t b = end;; --b) {
        if (!partition::ListedBad(*this, d, b) && TableBlockAllowed(b)) {
            chosen = b;
            break;
        }
        if (b == start) break;
    }
    const int skt = static_cast<int>(SocketNumChange(d + 1));
    // A DUT without a good block for the table gets no table rather than one
    // in a bad block.
    m_blk_map[d][m_dev_blocks - 1] = chosen;
    bool failed = chosen == kNoBlock;
    if (!failed) {
        if (chosen != m_dev_blocks - 1)
            PostLine("Mapped socket: %d  BB/PP-table blocks to: %d ", skt, static_cast<int>(chosen));
        // The other selected blocks of the partition are programmed at their
        // own number: the table must not share one of them, and none may be bad.
        uint64_t first = 0, stop_at = 0;
        LastPartitionSelection(first, stop_at);
        for (uint64_t l = first; l < stop_at && !failed; ++l) {
            const uint32_t b = static_cast<uint32_t>(l);
            if (b != m_dev_blocks - 1 && (b == chosen || partition::ListedBad(*this, d, b))) failed = true;
        }
    }
    if (!failed) return false;
    char line[96];
    std::snprintf(line, sizeof line, "Too many bad (%d) blocks in partition %d on DUT%d",
                  static_cast<int>(m_part_bad_cnt[d][i]), static_cast<int>(i), skt);
    return FailDut(d, line, AlgorithmTypes::READ, m_part_bad_cnt[d][i], 0x4444);
}

void BBMgr_GmpfBbtTable::PostPartitionTables() {
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    const uint32_t parts = PartitionsUsed();
    for (uint32_t d = 4; d-- > 0;) {
        if (!(active & (1u << d))) continue;
        const int skt = static_cast<int>(SocketNumChange(d + 1));
        for (uint32_t i = 0; i < parts; ++i) {
            if (i == 0) m_flashapi_p->EvtLogPost("Skt P StartB EndB Size BB");
            if (m_part_start[i] == partition::kUnused) continue;
            PostLine("%3X %1X %4d %4d %4d %4d", static_cast<unsigned>(skt), static_cast<unsigned>(i),
                     static_cast<int>(m_part_start[i]), static_cast<int>(m_part_end[i]),
                     static_cast<int>(m_part_length[i]), static_cast<int>(m_part_bad_cnt[d][i]));
        }
    }
    for (uint32_t d = 4; d-- > 0;) {
        const int skt = static_cast<int>(SocketNumChange(d + 1));
        const uint32_t listed = m_bad_list[d] ? m_bad_listed[d] : 0;
        for (uint32_t k = 0; k < listed && m_blk_map[d]; ++k) {
            const uint32_t b = m_bad_list[d][k].block;
            PostLine("SKT:%d, Blocks mapped %d --> %d", skt, static_cast<int>(b),
                     static_cast<int>(b < m_dev_blocks ? m_blk_map[d][b] : kNoBlock));
        }
    }
}

int BBMgr_GmpfBbtTable::BB_QueryStyle() { return BBMARK_TABLE; }

int BBMgr_GmpfBbtTable::BB_TableGetNumPages() { return kTablePages; }

int BBMgr_GmpfBbtTable::BB_InitialHandleBBMark() {
    // A table read back at the previous discovery may have changed N - 1's
    // selection; these devices start from the selection of Initialize.
    if (m_table_block_selection_known &&
        (m_flashapi_p->SectorSelectedChk(0, m_dev_blocks - 1) != m_table_block_erase ||
         m_flashapi_p->SectorSelectedChk(1, m_dev_blocks - 1) != m_table_block_program)) {
        m_flashapi_p->SectorSelectSet(0, m_dev_blocks - 1, m_table_block_erase);
        m_flashapi_p->SectorSelectSet(1, m_dev_blocks - 1, m_table_block_program);
        m_flashapi_p->SectorSelectApply();
    }
    m_bbt_found_page = -1;
    for (uint32_t& block : m_bbt_found_block) block = 0;
    if (m_bb_info) std::memset(m_bb_info, 0, m_dev_blocks);
    m_read_back_stop = false;
    return 1;
}

int BBMgr_GmpfBbtTable::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || i >= kTablePages) return 0;
    block = static_cast<int>(m_dev_blocks) - kTablePages + i;
    page = 0;
    return 1;
}

int BBMgr_GmpfBbtTable::BB_TableAnalyzeResult(int i, uint16_t* pages[4]) {
    OnTableSearch(i);
    if (i < 0 || i >= kTablePages) return 0;
    const uint32_t block = m_dev_blocks - kTablePages + static_cast<uint32_t>(i);
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    const uint32_t signature = SignatureOffset();
    for (uint32_t d = 0; d < 4; ++d) {
        if (!(active & (1u << d))) continue;
        uint8_t* page = m_bbt_page[d];
        BBTable_Flexmemcpy(page, pages[d], 0, 0);
        BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0);
        OnPageRead(d, i, page);
        if (std::memcmp(page + signature, kBbtMarker, sizeof kBbtMarker) != 0) continue;
        OnTableFound(d, i);
        for (uint32_t j = 0; j < m_mainarea_sz_bytes && 4 * static_cast<uint64_t>(j) < m_dev_blocks; ++j) {
            const uint8_t field = page[FieldByteAt(j)];
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t b = 4 * j + k;
                // 01, 10 and 11 count as good; a device whose block count is
                // not a multiple of 4 has no block for the last pairs.
                if ((field >> (2 * k) & 3u) != 0 || b >= m_dev_blocks) continue;
                if (b != block)
                    m_bb_info[b] = static_cast<uint8_t>(m_bb_info[b] | 1u << d);
                else
                    OnOwnBlockMarkedBad(d, b, i);
            }
        }
        m_bbt_found_block[d] = block;
        m_bbt_found_page = i;
    }
    return 1;
}

int BBMgr_GmpfBbtTable::BB_GetBadBlockInfo(uint8_t* info) {
    if (!info || m_bbt_found_page == -1) return 0;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (uint32_t d = 0; d < 4; ++d) {
        if (!(active & (1u << d)) || m_bbt_found_block[d] != 0) continue;
        char line[64];
        std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed %x",
                      static_cast<unsigned>(m_bbt_found_page));
        // StdNand does not look at a stop here; BadBlocksReadNotify passes it on.
        if (FailDut(d, line, AlgorithmTypes::READ, 0x4242, 1)) m_read_back_stop = true;
    }
    std::memcpy(info, m_bb_info, m_dev_blocks);
    return 1;
}
