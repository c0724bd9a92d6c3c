// "MTK WCT/SE2/CS5 Style": the WCT layout with its code partitions placed by
// layout mode and its FS area in FDM4 regions or FDM5 region tables.
#pragma once
#include "schemes/mtk/BBMgr_MTK_WCTBase.h"

class BBMgr_MTK_WCT : public BBMgr_MTK_WCTBase {
public:
    BBMgr_MTK_WCT(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                  uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                  uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                  uint32_t dev_avail_bytes, uint32_t bb_mark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
