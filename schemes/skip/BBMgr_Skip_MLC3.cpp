// "Skip bad blocks MLC3": pages whose image data are all 0xFF are not
// programmed during a program job (host operation 3), so they stay erased
// instead of taking a program cycle; the layout is that of "Skip Bad Blocks".
#include <cstring>

#include "ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/skip/BBMgr_Skip_MLC3.cpp";

// The host's operation code of a program job.
constexpr int32_t kProgramOp = 3;

}  // namespace

class BBMgr_Skip_MLC3 : public BadBlockMgr {
public:
    BBMgr_Skip_MLC3(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                    uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                    uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                    uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                      bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                      bb_mark_offset),
          m_blank_page(new uint8_t[BlankCompareBytes()]) {
        std::memset(m_blank_page, 0xFF, BlankCompareBytes());
    }
    ~BBMgr_Skip_MLC3() override {
        dbgprintf("BBMgr_Skip_MLC3: dtor\n");
        delete[] m_blank_page;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_MLC3>(p); }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override { return SkipBlocksProgGet(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    // Operation 40.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
        GoodBlockWalkInDevice(logical, phys, start, __LINE__, kFile);
    }

    // All 0xFF, the page an erased device holds.
    uint8_t* m_blank_page;

private:
    // Main plus spare words counted as bytes, as the target compares them:
    // the whole page on an 8-bit bus, its first half on a 16-bit one.
    uint32_t BlankCompareBytes() const { return m_page_size + m_spare_sz; }
};

void BBMgr_Skip_MLC3::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                  ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    mode = DATA_MODE_COMMON;
    if (*m_flashapi_p->CurrentOpGet() != kProgramOp) return;
    if (std::memcmp(ptr[0], m_blank_page, BlankCompareBytes()) != 0) return;
    for (int d = 0; d < 4; ++d) ptr[d] = nullptr;
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(block), static_cast<int>(page));
}

BBM_REGISTER_SCHEME("Skip bad blocks MLC3", 139, "schemes/skip/BBMgr_Skip_MLC3.cpp", BBMgr_Skip_MLC3::Construct)
