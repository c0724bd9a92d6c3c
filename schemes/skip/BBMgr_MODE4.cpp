// "Techsonic Mode4 style": the table page "NAND128MMODE4" with an 8-bit count
// in the first good block. The table block counts on top of the image and is
// programmed only when the host has selected it.
#include "schemes/skip/TechsonicTableSkip.h"

namespace {

const TechsonicTableRecord kRecord = {"BBMgr_MODE4", "schemes/skip/BBMgr_MODE4.cpp", "NAND128MMODE4", 1, false, false};

}  // namespace

class BBMgr_MODE4 : public TechsonicTableSkip {
public:
    BBMgr_MODE4(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : TechsonicTableSkip(kRecord, dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                             flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                             dev_avail_bytes, bb_mark_offset) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MODE4>(p); }
};

BBM_REGISTER_SCHEME("Techsonic Mode4 style", 53, "schemes/skip/BBMgr_MODE4.cpp", BBMgr_MODE4::Construct)
