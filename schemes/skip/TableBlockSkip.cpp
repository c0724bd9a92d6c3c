#include "schemes/skip/TableBlockSkip.h"

#include <cstring>

#include "ProgAPI.h"
#include "bbm/TableBytes.h"
#include "ose.h"

namespace {

// The setting's value that asks for the scheme's own mark position.
constexpr uint32_t kDefaultPosition = 0x0FFFFFFF;

}  // namespace

TableBlockSkip::TableBlockSkip(const TableBlockVariant& variant, uint32_t dev_blocks, uint32_t image_blocks,
                               uint32_t pages_per_blk, uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                               FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                               uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                               uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_Skip(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_wBBTableBlock(0),
      m_bSetBBTable(0),
      m_dwBadBlkmarkOffset(variant.default_mark_position),
      m_list_page{nullptr, nullptr, nullptr, nullptr},
      m_variant(variant),
      m_common_page(nullptr),
      m_phys{0, 0, 0, 0} {}

TableBlockSkip::~TableBlockSkip() {
    for (uint8_t*& page : m_list_page) {
        if (page) m_flashapi_p->BufFree(page);
        page = nullptr;
    }
    if (m_common_page) m_flashapi_p->BufFree(m_common_page);
    m_common_page = nullptr;
    dbgprintf("BBMgr_MTK6516: dtor\n");
}

void TableBlockSkip::Initialize() {
    BadBlockMgr::Initialize();
    uint32_t position = 0;
    if (m_flashapi_p->SFValueGet("BB: mark position", &position))
        m_dwBadBlkmarkOffset = position == kDefaultPosition ? m_variant.default_mark_position : position;
    // Either would be written past the end of a page buffer.
    if (MarkByte() >= m_page_buf_sz_bytes)
        Raise(553, __LINE__, m_variant.file, "Invalid setting for \"BB: mark position\"");
    if (4ull * m_blk_bad_max > m_page_buf_sz_bytes)
        Raise(553, __LINE__, m_variant.file, "Invalid setting for \"BB: max allowed\"");
    for (uint8_t*& page : m_list_page) {
        if (!page) page = TakePage();
        std::memset(page, 0x00, m_page_buf_sz_bytes);
    }
    if (!m_common_page) m_common_page = TakePage();

    m_wBBTableBlock = static_cast<uint16_t>(NumBlocksProgGet() - 1);
    for (uint32_t i = 0; i < m_variant.select_count; ++i) {
        const TableBlockVariant::Select& s = m_variant.selects[i];
        m_flashapi_p->SectorSelectSet(s.map, s.last ? m_dev_blocks - 1 : m_wBBTableBlock + s.plus, true);
    }
    m_flashapi_p->SectorSelectApply();
    dbgprintf("BBMgr_MTK6516::Initialize\n");
}

void TableBlockSkip::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) { BlockNumTranslate(logical, phys, 0); }

uint32_t TableBlockSkip::NumBlocksProgGet() { return SkipBlocksProgGet() + 1; }

uint32_t TableBlockSkip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void TableBlockSkip::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
    if (static_cast<uint16_t>(logical) == m_wBBTableBlock) {
        for (int d = 0; d < 4; ++d) phys[d] = m_dev_blocks - 1;
        return;
    }
    GoodBlockWalkInDevice(logical, phys, start, __LINE__, m_variant.file);
    // The last block is the table block's: an image block that the walk
    // puts there has no block on that DUT.
    for (int d = 0; d < 4; ++d)
        if (phys[d] == m_dev_blocks - 1) phys[d] = kNoBlock;
}

void TableBlockSkip::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    mode = DATA_MODE_COMMON;
    if (static_cast<uint16_t>(block) != m_wBBTableBlock) {
        BlockNumTranslate(block, m_phys);
        WithholdFromUnmapped(m_phys, mode, ptr);
        return;
    }
    const uint32_t p = m_pages_per_blk;
    if (page == 0 || page == 1 || page == p - 4 || page == p - 2) {
        BuildRemarkPage();
        if (m_variant.trace_pages) dbgprintf("m_dwBadBlkmarkOffset = %d\n", static_cast<int>(m_dwBadBlkmarkOffset));
        for (int d = 0; d < 4; ++d) ptr[d] = m_common_page;
        return;
    }
    if (page == p - 1) {
        if (!m_variant.list_before_reading && !m_bSetBBTable) return;
        mode = DATA_MODE_PER_DUT;
        for (uint32_t d = 0; d < 4; ++d) {
            BuildListPage(d);
            ptr[d] = m_list_page[d];
        }
        if (m_variant.trace_pages) dbgprintf("BB table to the last page Done!\n");
        return;
    }
    std::memset(m_common_page, 0xFF, m_page_buf_sz_bytes);
    for (int d = 0; d < 4; ++d) ptr[d] = m_common_page;
}

void TableBlockSkip::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
    BlockNumTranslate(block, m_phys);
    if (UnmappedOnActiveDut(m_phys)) dst = nullptr;
}

bool TableBlockSkip::BadBlocksReadNotify() {
    m_bSetBBTable = 0;
    bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) stop = FailDutsThatCannotHold(0, m_wBBTableBlock);
    if (m_variant.mark_text) dbgprintf("MARK = %s\n", m_variant.mark_text);
    m_bSetBBTable = 1;
    dbgprintf("m_bSetBBTable = %d\n", static_cast<int>(m_bSetBBTable));
    return stop;
}

void TableBlockSkip::SwapBuff(uint8_t* buffer, uint32_t length) {
    for (uint32_t i = 0; 2 * i < length; ++i) {
        const uint8_t b = buffer[2 * i];
        buffer[2 * i] = buffer[2 * i + 1];
        buffer[2 * i + 1] = b;
    }
}

uint64_t TableBlockSkip::MarkByte() const {
    return 2 * (static_cast<uint64_t>(m_mainarea_sz_bytes / 2) + m_dwBadBlkmarkOffset);
}

uint8_t* TableBlockSkip::TakePage() {
    uint8_t* page = static_cast<uint8_t*>(m_flashapi_p->BufAlloc(m_page_buf_sz_bytes));
    if (!page) Raise(553, __LINE__, m_variant.file, "No Enough memory allocated\n");
    return page;
}

void TableBlockSkip::BuildRemarkPage() {
    uint8_t* page = m_common_page;
    std::memset(page, 0xFF, m_page_buf_sz_bytes);
    page[MarkByte()] = 0x00;
    if (!m_variant.mark_text) return;
    const uint32_t text = static_cast<uint32_t>(std::strlen(m_variant.mark_text)) + 1;
    std::memcpy(page, m_variant.mark_text, text);
    if (m_variant.swap_text_on_16bit && m_dev_word_size == 2) SwapBuff(page, text);
}

void TableBlockSkip::BuildListPage(uint32_t d) {
    uint8_t* page = m_list_page[d];
    std::memset(page, 0x00, m_page_buf_sz_bytes);
    uint32_t n = m_bad_listed[d] < m_bad_list_cap ? m_bad_listed[d] : m_bad_list_cap;
    if (n > m_page_buf_sz_bytes / 4) n = m_page_buf_sz_bytes / 4;
    for (uint32_t k = 0; k < n; ++k) StoreBe32(page + 4 * k, m_bad_list[d][k].block);
}
