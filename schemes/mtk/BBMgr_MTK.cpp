#include "schemes/mtk/BBMgr_MTK.h"

namespace {

// The list page counts partitions in 16 bits; flag 2 is no tag.
const BBMgr_MTK_FileTrans::Variant kFileTrans = {"schemes/mtk/BBMgr_MTK.cpp", "MFlag", false, 2, false, true};

}  // namespace

BBMgr_MTK::BBMgr_MTK(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                     uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                     uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                     uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_MTK_FileTrans(kFileTrans, dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                          flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                          dev_avail_bytes, bb_mark_offset) {}

BadBlockMgr* BBMgr_MTK::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MTK>(p); }

BBM_REGISTER_SCHEME("MTK File Trans format", 99, "schemes/mtk/BBMgr_MTK.cpp", BBMgr_MTK::Construct)
