// A scheme of the test build only: a "Skip Bad Blocks" (or identity) layout
// whose answers the tests set, to reach what no registered scheme answers:
// blocks to mark bad, zero fills, pre-programmed blocks, a blank check that
// asks the scheme, and pages with one buffer per socket.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "bbm/BBMgr_Skip.h"

namespace jobstest {

// Identifiers no real scheme uses.
constexpr uint32_t kTestSchemeId = 0xFFE0;

struct PreProgEntry {
    uint32_t logical;
    uint32_t dut_blocks[4];
};

struct TestSchemeConfig {
    bool identity = false;  // logical block n on physical block n ("None" layout)

    // GetBlocksToMarkBad
    int mark_answer = 2;
    std::vector<uint32_t> mark_lists[4];
    std::vector<uint8_t> mark_page;  // empty: the page stays 0xFF
    int mark_pages = 0;

    int fill_zero = 0;
    int erase_before_fill = 0;

    // Blank check through the scheme: blocks whose page-0 pointers are null
    // for the DUTs of the mask (an empty map checks every DUT).
    bool disturb_blank = false;
    std::map<uint32_t, uint8_t> blank_skip;

    std::vector<PreProgEntry> preprog;
    // Pages of blocks beyond the image (a pre-programmed block there) come
    // from the window as it is.
    bool serve_beyond_image = false;

    // Pages served with one buffer per DUT: (block, page) -> DUTs without data.
    std::map<std::pair<uint32_t, uint32_t>, uint8_t> per_dut_pages;

    // Written by the scheme: the bytes each window it is handed claims
    // (last byte - first + 1), by the window's first block.
    std::map<uint32_t, size_t> window_bytes;
};

// Set by a test before Initialize; read by the scheme at every call.
TestSchemeConfig& Config();

// What DUT d receives on a per-DUT page: the image page with its main area
// changed per DUT (the mark byte stays as the image has it).
std::vector<uint8_t> PerDutPage(const uint8_t* image_page, int dut);

class TestScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                     ImagePageInfo& info) override;
    int GetBlocksToMarkBad(int cnt[4], uint32_t* lists[4], uint8_t* markPage, int* nMarkPages) override;
    void CleanUpGetBlocksToMarkBad(int cnt[4], uint32_t* lists[4]) override;
    int FillBadBlocksWithZeros() override;
    int EraseBadBlockBeforeFillWithZeros() override;
    int GetNumBlocksPreProg() override;
    int GetPreProgBlock(uint32_t i, uint32_t dutBlocks[4]) override;
    bool BBMDisturbBlankCheck() override;

private:
    std::map<std::pair<uint32_t, uint32_t>, std::array<std::vector<uint8_t>, 4>> m_per_dut;
};

}  // namespace jobstest
