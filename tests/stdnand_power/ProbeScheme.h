// A scheme for the power and discovery tests only: registered in this test
// program alone, under an identifier that no real scheme uses. Its answers
// come from a script the test sets before Initialize, and it records every
// call StdNand makes into it, in order.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"

namespace probe {

constexpr uint32_t kProbeId = 0xFFF0;
constexpr const char* kProbeName = "Power Probe";

struct Script {
    int style = BadBlockMgr::BBMARK_DEFAULT;
    // Mark-code list; empty = no list.
    std::vector<uint16_t> mark_list;

    // Page-check style.
    std::function<int(int block)> mark_num_pages;
    std::function<void(int j, int block, int& page, uint16_t* expect, uint16_t* mask)> mark_query;
    std::function<uint16_t(int j, int block, const uint16_t* result)> mark_analyze;

    // Table style.
    int table_pages = 0;
    std::function<void(int i, int& block, int& page)> table_query;
    std::function<int(int i, uint16_t* const pages[4])> table_analyze;

    // BB_GetBadBlockInfo: null answers 0 and leaves the array.
    std::function<int(uint8_t* info)> bad_block_info;

    // GetBlocksToMarkBad.
    int mark_bad_answer = 2;
    std::vector<uint32_t> new_bad[4];
    int mark_page_count = 0;
    uint8_t mark_page_byte = 0xFF;

    // Pre-programmed blocks: the logical block of each.
    std::vector<int> preprog_blocks;

    bool bad_blocks_read_answer = false;
    uint8_t on_chip_ecc = 0;

    // The scheme's notifications and once-per-reading questions, in call
    // order; per-block and per-page questions are not recorded.
    std::vector<std::string> calls;
};

// The one script of the running test (each test runs in its own process).
Script& TheScript();

}  // namespace probe
