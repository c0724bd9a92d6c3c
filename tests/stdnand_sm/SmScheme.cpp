/*
 * Registers a test bad-block scheme that maps blocks one to one or by the skip layout, and gives
 * each DUT its own altered copy of the configured pages. Its settings sit in one shared object
 * consulted on each call, so changes act at once.
 */
#include "SmScheme.h"

namespace smtest {

SmSchemeConfig& SchemeConfig() {
    static SmSchemeConfig cfg;
    return cfg;
}

std::vector<uint8_t> PerDutPage(const uint8_t* image_page, int dut) {
    std::vector<uint8_t> page(image_page, image_page + 2112);
    // DUT 0 mixes in 0x21 and DUT 3 mixes in 0x84, so their main bytes differ at every position;
    // bytes from 2048 on stay as copied.
    for (uint32_t i = 0; i < 2048; ++i) page[i] = static_cast<uint8_t>(page[i] ^ (0x21 * (dut + 1)) ^ (i >> 3));
    return page;
}

BadBlockMgr* SmScheme::Construct(BB_SCHEME_PARAMS* p) {
    return new (ALIGNED_BUF_PSHEAP)
        SmScheme(p->dev_blocks, p->image_blocks, p->pages_per_blk, p->blk_bad_max, p->main_words, p->spare_words,
                 p->flashapi_p, p->bus_width, p->die_area_start, p->die_image_start, p->die_area_end, p->die_image_end,
                 p->dev_avail_bytes, 0);
}

void SmScheme::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    if (SchemeConfig().identity) {
        for (int d = 0; d < 4; ++d) phys[d] = logical;
        return;
    }
    BBMgr_Skip::BlockNumTranslate(logical, phys);
}

void SmScheme::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    auto it = SchemeConfig().per_dut_pages.find({block, page});
    if (it == SchemeConfig().per_dut_pages.end() || !ptr[0]) return;
    // Kept in a member so the pointers outlive this call; asking for the same page again replaces
    // the buffers.
    auto& bufs = m_per_dut[{block, page}];
    for (int d = 0; d < 4; ++d) bufs[d] = PerDutPage(ptr[d], d);
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < 4; ++d) ptr[d] = (it->second & (1u << d)) ? nullptr : bufs[d].data();
}

namespace {
bool QuerySmScheme(BadBlockMgr::BB_SUPPORT_QUERY_E code, void** out) {
    return BadBlockMgr::QueryAnswer(code, out, "SM Test Scheme", kSmSchemeId, "tests/stdnand_sm/SmScheme.cpp",
                                    SmScheme::Construct);
}
int g_registered = BadBlockMgr::AddBBScheme(QuerySmScheme);
}  // namespace

}  // namespace smtest
