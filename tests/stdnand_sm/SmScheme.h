// A scheme of this test program only: "Skip Bad Blocks" (or the identity
// layout of "None") that can serve chosen pages with one buffer per socket.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "bbm/BBMgr_Skip.h"

namespace smtest {

constexpr uint32_t kSmSchemeId = 0xFFE8;

struct SmSchemeConfig {
    bool identity = false;
    // (block, page) -> DUTs that get no buffer for the page.
    std::map<std::pair<uint32_t, uint32_t>, uint8_t> per_dut_pages;
};
SmSchemeConfig& SchemeConfig();

// DUT d's data on a per-socket page: the image page with its main area
// changed per DUT (spare bytes as the image has them).
std::vector<uint8_t> PerDutPage(const uint8_t* image_page, int dut);

class SmScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;

private:
    std::map<std::pair<uint32_t, uint32_t>, std::array<std::vector<uint8_t>, 4>> m_per_dut;
};

}  // namespace smtest
