#include "schemes/replacement/BBMgr_PAN_No_Map_Config.h"

BBMgrPAN_No_Map_Config::BBMgrPAN_No_Map_Config(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                               uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                               FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                               uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                               uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgrPAN_No_Map(SocketCheck{true, "# of Allowable Bad Blocks in Boot Area",
                                  "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)",
                                  "BBMgrPAN_No_Map_Config: dtor\n"},
                      dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                      bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                      bb_mark_offset) {}

BadBlockMgr* BBMgrPAN_No_Map_Config::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrPAN_No_Map_Config>(p);
}

BBM_REGISTER_SCHEME("PAN No Map Config style", 169, "schemes/replacement/BBMgr_PAN_No_Map_Config.cpp",
                    BBMgrPAN_No_Map_Config::Construct)
