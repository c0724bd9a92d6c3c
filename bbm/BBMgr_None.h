// "None": the image goes block for block into the same physical blocks, and
// no socket is ever failed for its bad blocks.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
public:
    BBMgr_None(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
               uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
               uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
               uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_None() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;
};
