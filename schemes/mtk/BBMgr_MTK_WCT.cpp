#include "schemes/mtk/BBMgr_MTK_WCT.h"

namespace {

// Mode 1 without an FS partition has no code partitions; the header and
// pattern selection changes are applied as they are made; no partition is
// rotated.
const BBMgr_MTK_WCTBase::Variant kWct = {"schemes/mtk/BBMgr_MTK_WCT.cpp", false, true, 0};

}  // namespace

BBMgr_MTK_WCT::BBMgr_MTK_WCT(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                             uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                             uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                             uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_MTK_WCTBase(kWct, dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                        bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                        bb_mark_offset) {}

BadBlockMgr* BBMgr_MTK_WCT::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MTK_WCT>(p); }
