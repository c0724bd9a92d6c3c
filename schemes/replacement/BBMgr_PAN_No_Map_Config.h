// "PAN No Map Config style": the boot area of "PAN No Map style", whose
// socket check counts only the bad blocks below the end of the boot area,
// against the setting "# of Allowable Bad Blocks in Boot Area".
#pragma once
#include "schemes/replacement/BBMgr_PAN_No_Map.h"

class BBMgrPAN_No_Map_Config : public BBMgrPAN_No_Map {
public:
    BBMgrPAN_No_Map_Config(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                           uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                           uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                           uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};
