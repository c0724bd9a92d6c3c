// The Techsonic table schemes: the target's boot code expects a table of the
// socket's bad blocks in the first good block of the device. The image keeps
// its order on the good blocks behind it; a "device blocks offset" moves the
// image further up instead, and then no table is written. The two schemes
// differ in the table page's signature and count field, in the blocks they
// count when the image area is smaller than the capacity, and in whether the
// table block is put into the host's selection; the record says which.
#pragma once
#include <cstdint>

#include "bbm/BBMgr_Skip.h"

struct TechsonicTableRecord {
    const char* class_name;  // in the destructor line
    const char* file;
    const char* signature;     // 13 characters at the start of the page
    uint32_t count_bytes;      // little-endian count of entries + 1, then two 0x00
    bool image_holds_table;    // image area below the capacity: its last block becomes the table block
    bool selects_table_block;  // program and erase selection of the table block at Initialize
};

class TechsonicTableSkip : public BBMgr_Skip {
public:
    TechsonicTableSkip(const TechsonicTableRecord& record, uint32_t dev_blocks, uint32_t image_blocks,
                       uint32_t pages_per_blk, uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                       FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start, uint32_t die_image_start,
                       uint32_t die_area_end, uint32_t die_image_end, uint32_t dev_avail_bytes,
                       uint32_t bb_mark_offset);
    ~TechsonicTableSkip() override;

    static const char* const m_spec_func_offset;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    uint8_t* m_table_page[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t m_blocks_offset = 0;

private:
    // Capacity: the device less the offset and the bad blocks allowed.
    uint32_t Capacity() const { return m_dev_blocks - m_blocks_offset - m_blk_bad_max; }
    uint32_t TableBytes() const { return (m_page_size + m_spare_sz) * m_dev_word_size; }
    uint32_t EntriesAt() const { return 16 + m_record.count_bytes + 2; }
    void TablePageBuild(uint32_t d);

    const TechsonicTableRecord& m_record;
};
