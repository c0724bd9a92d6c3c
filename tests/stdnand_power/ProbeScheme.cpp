/*
 * Lets a test stand in for a bad-block scheme by answering StdNand from a script instead of from
 * real marks. A static initialiser registers the scheme under kProbeId before the tests run, and a
 * rig selects it through the "Bad block handling type" setting. The overrides fetch the shared
 * script at the moment of the call, so a test can change an answer between two discoveries without
 * building the scheme again. Notifications are appended to the script's call list as they arrive,
 * several of them before the base class does its own work.
 */
#include "ProbeScheme.h"

#include <cstdio>
#include <cstring>

namespace probe {

// The static is built on first use, so it exists no matter who asks first. PowerRig::UseProbe
// resets it by assignment, which keeps references taken earlier valid.
Script& TheScript() {
    static Script script;
    return script;
}

namespace {

class ProbeScheme final : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    // The arguments are passed by position to the inherited base constructor, so their order must
    // follow that constructor's parameters.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return new (ALIGNED_BUF_PSHEAP)
            ProbeScheme(p->dev_blocks, p->image_blocks, p->pages_per_blk, p->blk_bad_max, p->main_words,
                        p->spare_words, p->flashapi_p, p->bus_width, p->die_area_start, p->die_image_start,
                        p->die_area_end, p->die_image_end, p->dev_avail_bytes, 0);
    }

    // Logical and physical numbers are the same here: block 5 becomes {5, 5, 5, 5}, one entry per
    // DUT. Block numbers in the tests therefore need no conversion.
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        for (int d = 0; d < 4; ++d) phys[d] = logical;
    }
    uint32_t NumBlocksProgGet() override { return m_image_blocks; }
    uint32_t NumBlocksReadGet() override { return m_image_blocks; }

    int ReportBadBlock(uint16_t dutMask, uint32_t block) override {
        char text[64];
        std::snprintf(text, sizeof text, "ReportBadBlock(%u,0x%X)", static_cast<unsigned>(block), dutMask);
        Log(text);
        return BadBlockMgr::ReportBadBlock(dutMask, block);
    }
    int ReportBackBadBlock(uint8_t* info) override {
        Log("ReportBackBadBlock");
        return BadBlockMgr::ReportBackBadBlock(info);
    }
    void NewDevicesNotify() override {
        Log("NewDevicesNotify");
        BadBlockMgr::NewDevicesNotify();
    }
    bool BadBlocksReadNotify() override {
        Log("BadBlocksReadNotify");
        return TheScript().bad_blocks_read_answer;
    }
    void PostBadBlockInfo() override {
        Log("PostBadBlockInfo");
        BadBlockMgr::PostBadBlockInfo();
    }
    // The lists handed out point into the script's own vectors, so a test must not resize new_bad
    // while StdNand still holds them. An empty vector gives a null list with count 0.
    int GetBlocksToMarkBad(int cnt[4], uint32_t* lists[4], uint8_t* markPage, int* nMarkPages) override {
        Log("GetBlocksToMarkBad");
        Script& s = TheScript();
        for (int d = 0; d < 4; ++d) {
            cnt[d] = static_cast<int>(s.new_bad[d].size());
            lists[d] = s.new_bad[d].empty() ? nullptr : s.new_bad[d].data();
        }
        if (markPage) std::memset(markPage, s.mark_page_byte, m_page_sz_bytes);
        *nMarkPages = s.mark_page_count;
        return s.mark_bad_answer;
    }
    // Nothing is freed, because the script owns the memory; clearing the counts and pointers is
    // enough.
    void CleanUpGetBlocksToMarkBad(int cnt[4], uint32_t* lists[4]) override {
        Log("CleanUpGetBlocksToMarkBad");
        for (int d = 0; d < 4; ++d) {
            cnt[d] = 0;
            lists[d] = nullptr;
        }
    }
    int HasSpecialBBmark() override { return TheScript().mark_list.empty() ? 0 : 1; }
    uint16_t* GetSpecialBBmark() override {
        Script& s = TheScript();
        return s.mark_list.empty() ? nullptr : s.mark_list.data();
    }
    int GetNumBlocksPreProg() override { return static_cast<int>(TheScript().preprog_blocks.size()); }
    int GetPreProgBlock(uint32_t i, uint32_t dutBlocks[4]) override {
        const std::vector<int>& v = TheScript().preprog_blocks;
        if (i >= v.size()) return -1;
        for (int d = 0; d < 4; ++d) dutBlocks[d] = static_cast<uint32_t>(v[i]);
        return v[i];
    }
    int BB_QueryStyle() override { return TheScript().style; }
    int BB_InitialHandleBBMark() override {
        Log("BB_InitialHandleBBMark");
        return 1;
    }
    // Without a callback the page and both buffers stay as the caller passed them.
    int BB_MarkQueryPage(int j, int block, int& page, uint16_t* expect, uint16_t* mask) override {
        Script& s = TheScript();
        if (s.mark_query) s.mark_query(j, block, page, expect, mask);
        return 0;
    }
    uint16_t BB_MarkAnalyzePageResult(int j, int block, uint16_t* result) override {
        Script& s = TheScript();
        return s.mark_analyze ? s.mark_analyze(j, block, result) : 0;
    }
    // Without a callback a block has zero pages to check.
    int BB_MarkGetNumPages(int block) override {
        Script& s = TheScript();
        return s.mark_num_pages ? s.mark_num_pages(block) : 0;
    }
    int BB_TableQueryPage(int i, int& block, int& page) override {
        Script& s = TheScript();
        if (s.table_query) s.table_query(i, block, page);
        return 0;
    }
    int BB_TableAnalyzeResult(int i, uint16_t* pages[4]) override {
        Script& s = TheScript();
        return s.table_analyze ? s.table_analyze(i, pages) : 0;
    }
    int BB_TableGetNumPages() override { return TheScript().table_pages; }
    int BB_GetBadBlockInfo(uint8_t* info) override {
        Log("BB_GetBadBlockInfo");
        Script& s = TheScript();
        return s.bad_block_info ? s.bad_block_info(info) : 0;
    }
    uint8_t QueryExpOnChipECCState(int) override { return TheScript().on_chip_ecc; }

private:
    static void Log(const char* what) { TheScript().calls.emplace_back(what); }
};

const char* _BBSchemeName = kProbeName;
const char* _BBFileName = "tests/stdnand_power/ProbeScheme.cpp";
uint32_t _BBUniqueID = kProbeId;
BB_CONSTRUCT_FUNC _fpBBSchemeCtr = ProbeScheme::Construct;

bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E code, void** out) {
    return BadBlockMgr::QueryAnswer(code, out, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr);
}

// The variable exists for its initialiser, which performs the registration.
int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);

}  // namespace
}  // namespace probe
