#include "schemes/skip/TechsonicTableSkip.h"

#include <cstring>

#include "ProgAPI.h"
#include "ose.h"

namespace {

constexpr uint32_t kSignatureBytes = 13;

}  // namespace

const char* const TechsonicTableSkip::m_spec_func_offset = "device blocks offset";

TechsonicTableSkip::TechsonicTableSkip(const TechsonicTableRecord& record, uint32_t dev_blocks, uint32_t image_blocks,
                                       uint32_t pages_per_blk, uint32_t blk_bad_max, uint32_t main_words,
                                       uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                                       uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                                       uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_Skip(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_record(record) {}

TechsonicTableSkip::~TechsonicTableSkip() {
    dbgprintf("%s: dtor\n", m_record.class_name);
    for (uint8_t*& page : m_table_page) {
        delete[] page;
        page = nullptr;
    }
}

void TechsonicTableSkip::Initialize() {
    // The table page is one page long: a list that could outgrow it is
    // refused before any device is seen.
    const uint32_t room = TableBytes() > EntriesAt() ? (TableBytes() - EntriesAt()) / 2 : 0;
    if (m_blk_bad_max > room) Raise(553, __LINE__, m_record.file, "Invalid setting for \"BB: max allowed\"");

    BadBlockMgr::Initialize();
    for (uint8_t*& page : m_table_page) {
        if (page) continue;
        page = new uint8_t[TableBytes()];
        std::memset(page, 0xFF, TableBytes());
    }
    // Without the setting the image starts right behind the table.
    m_blocks_offset = 0;
    m_flashapi_p->SFValueGet(m_spec_func_offset, &m_blocks_offset);

    if (!m_record.selects_table_block) return;
    const uint32_t count = NumBlocksProgGet();
    if (count == 0) return;
    m_flashapi_p->SectorSelectSet(1, count - 1, true);
    m_flashapi_p->SectorSelectSet(0, count - 1, true);
    m_flashapi_p->SectorSelectApply();
}

uint32_t TechsonicTableSkip::NumBlocksProgGet() {
    const uint32_t capacity = Capacity();
    if (m_record.image_holds_table && m_image_blocks < capacity) return m_image_blocks;
    return (m_image_blocks < capacity ? m_image_blocks : capacity) + (m_blocks_offset == 0 ? 1 : 0);
}

uint32_t TechsonicTableSkip::NumBlocksReadGet() {
    const uint32_t capacity = Capacity();
    return m_image_blocks < capacity ? m_image_blocks : capacity;
}

void TechsonicTableSkip::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    const bool table = m_blocks_offset == 0 && static_cast<uint64_t>(logical) + 1 == NumBlocksProgGet();
    const uint64_t rank = table ? 0 : static_cast<uint64_t>(logical) + m_blocks_offset + 1;
    // A block the DUT's good blocks cannot hold has no physical block; the
    // DUT has been failed at power-up when the host selected it.
    if (rank >= m_dev_blocks) {
        for (int d = 0; d < 4; ++d) phys[d] = kNoBlock;
        return;
    }
    GoodBlockWalkWithin(static_cast<uint32_t>(rank), phys, 0, m_dev_blocks);
}

void TechsonicTableSkip::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                     ImagePageInfo& info) {
    const uint32_t count = NumBlocksProgGet();
    if (block > count || page > m_pages_per_blk) Raise(40, __LINE__, m_record.file, nullptr);
    if (m_blocks_offset == 0 && static_cast<uint64_t>(block) + 1 == count) {
        mode = DATA_MODE_PER_DUT;
        for (int d = 0; d < 4; ++d) ptr[d] = m_table_page[d];
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    }
    WithholdBlockFromUnmapped(block, mode, ptr);
}

void TechsonicTableSkip::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
    if (BlockUnmappedOnActiveDut(block)) dst = nullptr;
}

bool TechsonicTableSkip::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (uint32_t d = 0; d < 4; ++d) TablePageBuild(d);
    return FailDutsThatCannotHold(0, NumBlocksProgGet());
}

// Multi-byte fields are little-endian, written byte by byte.
void TechsonicTableSkip::TablePageBuild(uint32_t d) {
    uint8_t* page = m_table_page[d];
    if (!page) return;
    const uint32_t bytes = TableBytes();
    std::memset(page, 0xFF, bytes);
    for (uint32_t i = 0; i < kSignatureBytes && m_record.signature[i] != '\0'; ++i)
        page[i] = static_cast<uint8_t>(m_record.signature[i]);
    page[13] = 0x00;
    const uint32_t listed = m_bad_list[d] ? m_bad_listed[d] : 0;
    const uint32_t count = listed + 1;
    for (uint32_t i = 0; i < m_record.count_bytes; ++i) page[16 + i] = static_cast<uint8_t>(count >> (8 * i));
    page[16 + m_record.count_bytes] = 0x00;
    page[17 + m_record.count_bytes] = 0x00;
    uint32_t at = EntriesAt();
    for (uint32_t i = 0; i < listed && at + 2 <= bytes; ++i, at += 2) {
        const uint32_t block = m_bad_list[d][i].block;
        page[at] = static_cast<uint8_t>(block & 0xFF);
        page[at + 1] = static_cast<uint8_t>((block >> 8) & 0xFF);
    }
}
