// "Techsonic Mode5 style": the table page "NAND002GMODE5" with a 16-bit count
// in the first good block. The scheme selects the table block itself; with
// an image area below the capacity, the area's last block is the table block.
#include "schemes/skip/TechsonicTableSkip.h"

namespace {

const TechsonicTableRecord kRecord = {"BBMgr_MODE5", "schemes/skip/BBMgr_MODE5.cpp", "NAND002GMODE5", 2, true, true};

}  // namespace

class BBMgr_MODE5 : public TechsonicTableSkip {
public:
    BBMgr_MODE5(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : TechsonicTableSkip(kRecord, dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                             flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                             dev_avail_bytes, bb_mark_offset) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MODE5>(p); }
};

BBM_REGISTER_SCHEME("Techsonic Mode5 style", 72, "schemes/skip/BBMgr_MODE5.cpp", BBMgr_MODE5::Construct)
