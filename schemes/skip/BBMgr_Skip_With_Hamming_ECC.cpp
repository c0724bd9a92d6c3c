// "Skip With Hamming ECC": the table-block layout of the MTK writer without
// its text, the mark byte at spare byte 0 by default, the list page from the
// start, and the table block and the block after it selected for program
// and erase. Despite the name no code is computed.
#include "schemes/skip/TableBlockSkip.h"

namespace {

// (1, T), (1, T + 1), (1, N - 1), (0, N - 1), (0, T), (0, T + 1).
const TableBlockVariant::Select kSelects[] = {{1, false, 0}, {1, false, 1}, {1, true, 0},
                                              {0, true, 0},  {0, false, 0}, {0, false, 1}};

const TableBlockVariant kVariant = {
    "schemes/skip/BBMgr_Skip_With_Hamming_ECC.cpp",  // file
    nullptr,                                         // mark_text
    0,                                               // default_mark_position
    true,                                            // list_before_reading
    false,                                           // swap_text_on_16bit
    true,                                            // trace_pages
    kSelects,                                        // selects
    sizeof kSelects / sizeof kSelects[0],            // select_count
};

}  // namespace

class BBMgr_Skip_With_Hamming_ECC : public TableBlockSkip {
public:
    BBMgr_Skip_With_Hamming_ECC(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : TableBlockSkip(kVariant, dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                         flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                         dev_avail_bytes, bb_mark_offset) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_With_Hamming_ECC>(p); }
};

BBM_REGISTER_SCHEME("Skip With Hamming ECC", 242, "schemes/skip/BBMgr_Skip_With_Hamming_ECC.cpp",
                    BBMgr_Skip_With_Hamming_ECC::Construct)
