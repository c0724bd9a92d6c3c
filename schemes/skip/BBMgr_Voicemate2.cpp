// "Voicemate2" (id 51): three regions and a tail of 330 blocks at the device
// end; the dynamic area holds seven pairs of management blocks and one run
// of three, whose last block is the target of the special table at image
// blocks 79 and 80.
#include "schemes/skip/Voicemate2Skip.h"

namespace {

using E = Voicemate2Entry;

const Voicemate2Run kRuns[] = {{2, 0}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {3, 2}};
const Voicemate2Area kAreas[] = {{193, 448}, {449, 512}, {513, 0}};
const Voicemate2Pair kPairs[] = {{79, 90, 7, 2}};
// P0..P6 are runs 0..6, G run 7.
const Voicemate2Entry kEntries[] = {
    {E::kFirstGood, 1, 0},   {E::kBlock, 65, 0},      {E::kRun, 0, 0},       {E::kRun, 0, 2},  // 0 to 3
    {E::kRun, 1, 0},         {E::kRun, 1, 2},         {E::kRun, 2, 0},       {E::kRun, 2, 2},  // 4 to 7
    {E::kRun, 3, 0},         {E::kRun, 3, 2},         {E::kRun, 4, 0},       {E::kRun, 4, 2},  // 8 to 11
    {E::kRun, 5, 0},         {E::kRun, 5, 2},         {E::kRun, 6, 0},       {E::kRun, 6, 2},  // 12 to 15
    {E::kRun, 7, 0},         {E::kRun, 7, 3},         {E::kRun, 7, 3},                         // 16 to 18
    {E::kBlock, 193, 0},     {E::kFirstGood, 193, 0}, {E::kBlock, 449, 0},                     // 19 to 21
    {E::kFirstGood, 449, 0}, {E::kBlock, 513, 0},     {E::kFromEnd, 330, 0},                   // 22 to 24
    {E::kFromEnd, 0, 0},                                                                       // 25
};

const Voicemate2Record kRecord = {
    "BBMgr_Voicemate2",                   // class_name
    "schemes/skip/BBMgr_Voicemate2.cpp",  // file
    false,                                // language_cnt
    3,                                    // regions
    330,                                  // tail_blocks
    192,                                  // placeholder
    kRuns,
    sizeof kRuns / sizeof kRuns[0],
    kAreas,
    sizeof kAreas / sizeof kAreas[0],
    kPairs,
    sizeof kPairs / sizeof kPairs[0],
    0,  // region_slot
    kEntries,
    sizeof kEntries / sizeof kEntries[0],
};

}  // namespace

class BBMgr_Voicemate2 : public Voicemate2Skip {
public:
    BBMgr_Voicemate2(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                     uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                     uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                     uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : Voicemate2Skip(kRecord, dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                         flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                         dev_avail_bytes, bb_mark_offset) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Voicemate2>(p); }
};

BBM_REGISTER_SCHEME("Voicemate2", 51, "schemes/skip/BBMgr_Voicemate2.cpp", BBMgr_Voicemate2::Construct)
