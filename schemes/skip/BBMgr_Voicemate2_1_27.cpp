// "Voicemate2" (id 65), layout version 1.27: four or five regions ("Voicemate2
// - language cnt") reaching the device end, no tail; the dynamic area holds
// one single block, seven pairs and two runs of four, the targets of the
// special tables at image blocks 80, 81 and 84, 85.
#include "schemes/skip/Voicemate2Skip.h"

namespace {

using E = Voicemate2Entry;

const Voicemate2Run kRuns[] = {{1, 0}, {2, 1}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {4, 2}, {4, 4}};
const Voicemate2Area kAreas[] = {{129, 384}, {385, 448}, {449, 0}};
const Voicemate2Pair kPairs[] = {{80, 0, 8, 2}, {84, 10, 9, 2}};
// S is run 0, P1..P7 runs 1..7, Q1 and Q2 runs 8 and 9.
const Voicemate2Entry kEntries[] = {
    {E::kFirstGood, 1, 0},   {E::kBlock, 65, 0},  {E::kRun, 0, 0},         {E::kRun, 1, 0},  // 0 to 3
    {E::kRun, 1, 2},         {E::kRun, 2, 0},     {E::kRun, 2, 2},         {E::kRun, 3, 0},  // 4 to 7
    {E::kRun, 3, 2},         {E::kRun, 4, 0},     {E::kRun, 4, 2},         {E::kRun, 5, 0},  // 8 to 11
    {E::kRun, 5, 2},         {E::kRun, 6, 0},     {E::kRun, 6, 2},         {E::kRun, 7, 0},  // 12 to 15
    {E::kRun, 7, 2},         {E::kRun, 8, 0},     {E::kRun, 8, 4},         {E::kRun, 9, 0},  // 16 to 19
    {E::kRun, 9, 4},         {E::kRun, 9, 4},     {E::kBlock, 129, 0},                       // 20 to 22
    {E::kFirstGood, 129, 0}, {E::kBlock, 385, 0}, {E::kFirstGood, 385, 0},                   // 23 to 25
    {E::kBlock, 449, 0},                                                                     // 26
};

const Voicemate2Record kRecord = {
    "BBMgr_Voicemate2_1",                      // class_name
    "schemes/skip/BBMgr_Voicemate2_1_27.cpp",  // file
    true,                                      // language_cnt
    0,                                         // regions
    0,                                         // tail_blocks
    128,                                       // placeholder
    kRuns,
    sizeof kRuns / sizeof kRuns[0],
    kAreas,
    sizeof kAreas / sizeof kAreas[0],
    kPairs,
    sizeof kPairs / sizeof kPairs[0],
    20,  // region_slot
    kEntries,
    sizeof kEntries / sizeof kEntries[0],
};

}  // namespace

class BBMgr_Voicemate2_1 : public Voicemate2Skip {
public:
    BBMgr_Voicemate2_1(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                       uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                       uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : Voicemate2Skip(kRecord, dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                         flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                         dev_avail_bytes, bb_mark_offset) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Voicemate2_1>(p); }
};

BBM_REGISTER_SCHEME("Voicemate2", 65, "schemes/skip/BBMgr_Voicemate2_1_27.cpp", BBMgr_Voicemate2_1::Construct)
