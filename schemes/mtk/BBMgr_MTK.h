// "MTK File Trans format": the MTK file-transfer layout with the version-1
// spare code, partitions from "MTK Partition n Start", "Size", "CodeFlag" and
// "MFlag" (a code partition's next-block list and ENFB tag; the FS
// partition's FS block count).
#pragma once
#include "schemes/mtk/BBMgr_MTK_FileTrans.h"

class BBMgr_MTK : public BBMgr_MTK_FileTrans {
public:
    BBMgr_MTK(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
              uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
              uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
              uint32_t dev_avail_bytes, uint32_t bb_mark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
