#include "bbm/BBMgr_None.h"

#include "ose.h"

BBMgr_None::BBMgr_None(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                       uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                       FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                       uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                  flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                  dev_avail_bytes, bb_mark_offset) {
    MarkOffsetSettingRead(48, __LINE__, "bbm/BBMgr_None.cpp");
}

BBMgr_None::~BBMgr_None() { dbgprintf("BBMgr_None: dtor\n"); }

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_None>(p); }

void BBMgr_None::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (int d = 0; d < 4; ++d) phys[d] = logical;
}

// An image larger than the device is clipped to it: 1100 image blocks on 1024 device blocks give
// 1024.
uint32_t BBMgr_None::NumBlocksProgGet() { return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks; }

uint32_t BBMgr_None::NumBlocksReadGet() { return m_image_blocks; }

bool BBMgr_None::BadBlocksReadNotify() { return false; }

BBM_REGISTER_SCHEME("None", 0, "bbm/BBMgr_None.cpp", BBMgr_None::Construct)
