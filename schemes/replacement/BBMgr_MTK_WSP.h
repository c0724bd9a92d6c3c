// "WSP NAND Training": the image from block 0 in a user block area, each bad
// block of it replaced by the next good block of a reserved block area at
// the device end, counting up. The two highest good blocks hold the table
// pages, built on the image's own pages of the last two logical blocks: the
// next free reserved block (page 0), a bit mask of the bad user blocks
// (page 3) and the bad-block table (pages 4 on), each changed page of a
// large-page device with a line and column parity per 256 bytes.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_MTK_WSP : public BadBlockMgr {
public:
    BBMgr_MTK_WSP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                  uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                  uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                  uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_MTK_WSP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;

    // Every DUT's table blocks, replacements, bit mask and table; answers
    // true when the host answered a failure report with stop.
    virtual bool CalculateReplacementBlks();

    // The spare parity of a table page in 8-bit byte order.
    void UpdateECCLargeBlk(uint8_t* page) const;

protected:
    uint32_t m_rba_start;
    uint32_t m_rba_blocks;
    uint32_t m_uba_start;
    uint32_t m_usBitMaskSize;
    uint32_t m_usBBTSize;
    uint32_t m_page_bytes;
    uint32_t m_next_free[4];
    uint32_t m_uba_blocks;
    uint8_t* m_bbt[4];
    uint8_t* m_bitmask[4];
    uint8_t* m_table_page_buf[4];
    uint32_t m_table_block[4][2];

private:
    void CheckSettings();
    void FreeBuffers();
    // Pages 0 to TablePages() - 1 of a table block may carry table data.
    uint32_t TablePages() const;
    uint32_t HalfPageBytes() const { return m_page_size * m_dev_word_size / 2; }
    // Answers true when the host said stop.
    bool CalculateDut(uint32_t d);
    void BuildTablePage(uint32_t d, uint32_t block, uint32_t page, const uint8_t* image);
};
