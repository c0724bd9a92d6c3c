// The skip schemes that put one extra logical block, the table block, in
// the last block of the device: four re-mark pages that carry a bad-block
// mark byte (and, for the MTK writer, a text telling the target that
// re-marking is enabled), the DUT's bad-block list in the last page, and
// erased pages elsewhere. The image keeps its order below it with bad
// blocks skipped from block 0.
#pragma once
#include <cstdint>

#include "bbm/BBMgr_Skip.h"

// Where the two schemes of this layout differ.
struct TableBlockVariant {
    // The scheme's source file, named by the errors it raises.
    const char* file;
    // Text at the start of each re-mark page (its terminating 0x00 included);
    // null: none.
    const char* mark_text;
    // The mark position the setting's 0x0FFFFFFF and its absence stand for.
    uint32_t default_mark_position;
    // The list page goes out before the first bad-block reading too (else
    // the image page stays until then).
    bool list_before_reading;
    // On a 16-bit bus each re-mark page's text goes out with the bytes of
    // each pair exchanged, as the target's 16-bit reader expects.
    bool swap_text_on_16bit;
    // The debug lines of the pages served.
    bool trace_pages;
    // Program (map 1) and erase (map 0) selection calls of Initialize, in
    // order, each on block T + plus or, with last, N - 1.
    struct Select {
        int32_t map;
        bool last;
        uint32_t plus;
    };
    const Select* selects;
    uint32_t select_count;
};

class TableBlockSkip : public BBMgr_Skip {
public:
    TableBlockSkip(const TableBlockVariant& variant, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                   uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p,
                   uint8_t bus_width, uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                   uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~TableBlockSkip() override;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) override;
    // Exchanges the bytes of each pair 2i, 2i + 1 with 2i < length.
    virtual void SwapBuff(uint8_t* buffer, uint32_t length);

    uint16_t m_wBBTableBlock;
    uint8_t m_bSetBBTable;
    uint32_t m_dwBadBlkmarkOffset;
    uint8_t* m_list_page[4];

private:
    // The mark byte of a re-mark page: in the spare area, the byte of word
    // m_dwBadBlkmarkOffset on a 16-bit bus.
    uint64_t MarkByte() const;
    uint8_t* TakePage();
    void BuildRemarkPage();
    void BuildListPage(uint32_t d);

    const TableBlockVariant& m_variant;
    uint8_t* m_common_page;
    uint32_t m_phys[4];
};
