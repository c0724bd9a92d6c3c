// "Samsung Windows CE style": per DUT a bad-block table (the BBFI) in the
// highest good block, bad blocks replaced from the top of the device going
// down, and the image programmed one page early: the image's first page
// goes to page 0 of the table block, image page i + 1 to device page i of
// the data area. The BBFI pages carry the spare area of the image's first
// page with a Hamming code over 512 bytes of the table.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_SamMS : public BadBlockMgr {
public:
    struct DutInfo {
        uint32_t table_block;  // physical block of the BBFI
        uint32_t bad_count;    // blocks taken from the top, the BBFI count
        uint32_t first_free;   // first replacement candidate: table_block - 1
        uint8_t* bbfi;         // the BBFI stream, m_bbfi_bytes long
    };

    BBMgr_SamMS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_SamMS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // Block j's 16-bit entry in a BBFI stream: the stream is laid out as
    // pages of W 16-bit main slots and S spare slots, the count first.
    uint8_t* GetPointerToBlockInBBFI(uint8_t* bbfi, uint32_t j) const;

protected:
    DutInfo m_dut_info[4];
    uint8_t* m_first_page_buf;
    uint8_t* m_last_page_buf;
    uint8_t* m_spare0_buf;
    uint32_t m_bbfi_bytes;
    uint32_t m_spare_bytes;

private:
    uint32_t TableLogicalBlock() const { return m_dev_blocks - m_blk_bad_max - 1; }
    bool BbfiFits() const;
    uint8_t* Allocate(uint32_t bytes);
    // The image page at offset, 0xFF past what the host returns.
    void FetchImagePage(uint64_t offset, uint8_t* buf);
    // The highest good block below lowest, while not below N - M - 1; else
    // the block below both, taken whether good or not.
    uint32_t NextBlockDown(uint32_t d, uint32_t lowest) const;
    // Builds DUT d's BBFI; answers true when the host said stop.
    bool BuildBbfi(uint32_t d);
    void WriteSpareSection(uint8_t* bbfi, uint32_t k);
    bool FailOverLimit(uint32_t d);
};
