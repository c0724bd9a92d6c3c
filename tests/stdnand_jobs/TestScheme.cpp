/*
 * Supplies a bad block scheme whose answers tests dictate through one shared configuration object.
 * The scheme adds itself to the registry during static initialization, and the registry entry
 * hands out a factory for it. Its overrides consult the configuration on each call, so a changed
 * setting takes effect at the next call. Address translation and page lookup fall back to the base
 * classes unless a setting overrides them.
 */
#include "TestScheme.h"

#include <cstring>

namespace jobstest {

// The object is created on first use and handed out by reference; the fixture's SetUp assigns a
// fresh one so settings don't leak between tests.
TestSchemeConfig& Config() {
    static TestSchemeConfig cfg;
    return cfg;
}

std::vector<uint8_t> PerDutPage(const uint8_t* image_page, int dut) {
    std::vector<uint8_t> page(image_page, image_page + 2112);
    // Stopping at 2048 leaves the spare area alone. At byte 0x20, DUT 0 is XORed with 0x11 ^ 0x02
    // = 0x13 and DUT 3 with 0x44 ^ 0x02 = 0x46.
    for (uint32_t i = 0; i < 2048; ++i)
        page[i] = static_cast<uint8_t>(page[i] ^ (0x11 * (dut + 1)) ^ (i >> 4));
    return page;
}

BadBlockMgr* TestScheme::Construct(BB_SCHEME_PARAMS* p) {
    return new (ALIGNED_BUF_PSHEAP)
        TestScheme(p->dev_blocks, p->image_blocks, p->pages_per_blk, p->blk_bad_max, p->main_words, p->spare_words,
                   p->flashapi_p, p->bus_width, p->die_area_start, p->die_image_start, p->die_area_end,
                   p->die_image_end, p->dev_avail_bytes, 0);
}

void TestScheme::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    if (Config().identity) {
        for (int d = 0; d < 4; ++d) phys[d] = logical;
        return;
    }
    BBMgr_Skip::BlockNumTranslate(logical, phys);
}

void TestScheme::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                             ImagePageInfo& info) {
    Config().window_bytes[info.first_block] = static_cast<size_t>(info.buf_last - info.buf) + 1;
    if (Config().serve_beyond_image && block >= m_image_blocks) {
        mode = DATA_MODE_COMMON;
        // The offset ignores the block number, so the window has to begin at the requested block.
        for (int d = 0; d < 4; ++d) ptr[d] = info.buf + static_cast<size_t>(page) * m_page_sz_bytes;
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    const TestSchemeConfig& cfg = Config();

    // The blank check asks for page 0 through a window of its own.
    auto skip = cfg.blank_skip.find(block);
    if (cfg.disturb_blank && page == 0 && skip != cfg.blank_skip.end()) {
        mode = DATA_MODE_PER_DUT;
        // A mask of 0x5 nulls the pointers of DUTs 0 and 2; the others keep what the base class
        // set.
        for (int d = 0; d < 4; ++d)
            if (skip->second & (1u << d)) ptr[d] = nullptr;
        return;
    }

    auto it = cfg.per_dut_pages.find({block, page});
    if (it == cfg.per_dut_pages.end()) return;
    // The copies live in a member map because the caller uses the pointers after this call
    // returns.
    auto& bufs = m_per_dut[{block, page}];
    for (int d = 0; d < 4; ++d) bufs[d] = PerDutPage(ptr[d], d);
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < 4; ++d) ptr[d] = (it->second & (1u << d)) ? nullptr : bufs[d].data();
}

int TestScheme::GetBlocksToMarkBad(int cnt[4], uint32_t* lists[4], uint8_t* markPage, int* nMarkPages) {
    TestSchemeConfig& cfg = Config();
    if (cfg.mark_answer == 2) return 2;
    for (int d = 0; d < 4; ++d) {
        cnt[d] = static_cast<int>(cfg.mark_lists[d].size());
        // The lists point straight into the configuration's vectors, which keep ownership; the
        // clean-up therefore only resets counts and pointers.
        lists[d] = cfg.mark_lists[d].empty() ? nullptr : cfg.mark_lists[d].data();
    }
    if (!cfg.mark_page.empty()) std::memcpy(markPage, cfg.mark_page.data(), m_page_sz_bytes);
    *nMarkPages = cfg.mark_pages;
    return cfg.mark_answer;
}

void TestScheme::CleanUpGetBlocksToMarkBad(int cnt[4], uint32_t* lists[4]) {
    for (int d = 0; d < 4; ++d) {
        cnt[d] = 0;
        lists[d] = nullptr;
    }
}

int TestScheme::FillBadBlocksWithZeros() { return Config().fill_zero; }
int TestScheme::EraseBadBlockBeforeFillWithZeros() { return Config().erase_before_fill; }
int TestScheme::GetNumBlocksPreProg() { return static_cast<int>(Config().preprog.size()); }

int TestScheme::GetPreProgBlock(uint32_t i, uint32_t dutBlocks[4]) {
    const auto& list = Config().preprog;
    // An index past the end yields -1, otherwise the result is the logical block number.
    if (i >= list.size()) return -1;
    for (int d = 0; d < 4; ++d) dutBlocks[d] = list[i].dut_blocks[d];
    return static_cast<int>(list[i].logical);
}

bool TestScheme::BBMDisturbBlankCheck() { return Config().disturb_blank; }

namespace {

bool QueryTestScheme(BadBlockMgr::BB_SUPPORT_QUERY_E code, void** out) {
    return BadBlockMgr::QueryAnswer(code, out, "Jobs Test Scheme", kTestSchemeId, "tests/stdnand_jobs/TestScheme.cpp",
                                    TestScheme::Construct);
}

int g_registered = BadBlockMgr::AddBBScheme(QueryTestScheme);

}  // namespace

}  // namespace jobstest
