#include "bbm/BBMgr_Skip.h"

#include "ose.h"

BBMgr_Skip::BBMgr_Skip(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                       uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                       FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                       uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                  flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                  dev_avail_bytes, bb_mark_offset) {}

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip>(p); }

// The call is virtual, so a derived class that overrides only the three-argument form also changes
// this one.
void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) { BlockNumTranslate(logical, phys, 0); }

uint32_t BBMgr_Skip::NumBlocksProgGet() { return SkipBlocksProgGet(); }

uint32_t BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
    GoodBlockWalkInDevice(logical, phys, start, __LINE__, "bbm/BBMgr_Skip.cpp");
}

BBM_REGISTER_SCHEME("Skip Bad Blocks", 1, "bbm/BBMgr_Skip.cpp", BBMgr_Skip::Construct)
