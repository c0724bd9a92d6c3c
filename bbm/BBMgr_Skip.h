// "Skip Bad Blocks": the image keeps its order and every logical block moves
// past the bad blocks of each DUT. Base class of most skip-style schemes.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
public:
    BBMgr_Skip(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
               uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
               uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
               uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_Skip() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // Operation 40; derived classes keep it in this place. A class that
    // overrides one of the two BlockNumTranslate forms brings the other in
    // with a using-declaration.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start);
};
