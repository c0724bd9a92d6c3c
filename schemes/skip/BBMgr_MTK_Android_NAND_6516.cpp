// "MTK Android Nand Writer 6516": the image with bad blocks skipped and the
// table block in the last block, whose re-mark pages tell the target's boot
// loader that re-marking is enabled; the list page follows the first
// bad-block reading.
#include "schemes/skip/TableBlockSkip.h"

class BBMgr_MTK6516 : public TableBlockSkip {
public:
    static const char MARK[];

    BBMgr_MTK6516(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                  uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                  uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                  uint32_t dev_avail_bytes, uint32_t bb_mark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MTK6516>(p); }
};

const char BBMgr_MTK6516::MARK[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

namespace {

const TableBlockVariant::Select kSelects[] = {{1, false, 0}};

const TableBlockVariant kVariant = {
    "schemes/skip/BBMgr_MTK_Android_NAND_6516.cpp",  // file
    BBMgr_MTK6516::MARK,                             // mark_text
    24,                                              // default_mark_position
    false,                                           // list_before_reading
    true,                                            // swap_text_on_16bit
    false,                                           // trace_pages
    kSelects,                                        // selects
    sizeof kSelects / sizeof kSelects[0],            // select_count
};

}  // namespace

BBMgr_MTK6516::BBMgr_MTK6516(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                             uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                             uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                             uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : TableBlockSkip(kVariant, dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                     flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                     dev_avail_bytes, bb_mark_offset) {}

BBM_REGISTER_SCHEME("MTK Android Nand Writer 6516", 238, "schemes/skip/BBMgr_MTK_Android_NAND_6516.cpp",
                    BBMgr_MTK6516::Construct)
