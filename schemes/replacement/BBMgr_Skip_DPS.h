// "Skip with DPS": the image with bad blocks skipped, its last four blocks
// (each an i.MX NAND boot header on page 0) on the four highest good blocks
// of the device, their header block numbers turned into physical ones per
// socket and their 528-byte units recoded.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_Skip_DPS : public BadBlockMgr {
public:
    BBMgr_Skip_DPS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                   uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                   uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                   uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_Skip_DPS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start);
    uint32_t NumBlocksProgGet() override;
    // Read jobs leave the header blocks out: their pages differ per socket.
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_special_marks; }

protected:
    // The first of the four header blocks.
    uint32_t HeaderStart() { return NumBlocksProgGet() - 4; }
    // Header page of DUT d rewritten in place.
    void PatchHeader(uint32_t d, uint8_t* page) const;

    uint8_t* m_page_buf[4];
    uint16_t* m_special_marks;
};
