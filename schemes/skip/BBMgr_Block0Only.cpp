// "Block 0 Only": programs block 0 alone. The image keeps the skip layout;
// block 0 goes into the host's program selection, blocks 1 to N - 2 out of
// it, and the last block keeps the host's choice.
#include "ProgAPI.h"
#include "bbm/BBMgr_Skip.h"
#include "ose.h"

class BBMgr_Block0OnlyType : public BBMgr_Skip {
public:
    BBMgr_Block0OnlyType(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                         uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                         uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                         uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
        : BBMgr_Skip(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                     bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                     bb_mark_offset) {
        dbgprintf("BBMgr_Block0OnlyType: construct\n");
    }
    ~BBMgr_Block0OnlyType() override { dbgprintf("BBMgr_Block0OnlyType: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Block0OnlyType>(p); }

    void Initialize() override;
    // Every block of the device counts, so the skip walk can run past the
    // device end: such a block has no physical block on that DUT instead of
    // raising 40 in the middle of a job.
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) override {
        GoodBlockWalkWithin(logical, phys, start, m_dev_blocks);
    }
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override { return m_image_blocks < m_dev_blocks ? m_image_blocks : m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
        WithholdBlockFromUnmapped(block, mode, ptr);
    }
    // A read job ignores the selection and walks every block.
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, dst, info);
        if (BlockUnmappedOnActiveDut(block)) dst = nullptr;
    }
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        return FailDutsThatCannotHold(0, NumBlocksProgGet());
    }
};

void BBMgr_Block0OnlyType::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    BadBlockMgr::Initialize();
    m_flashapi_p->SectorSelectSet(1, 0, true);
    for (uint32_t b = 1; b + 1 < m_dev_blocks; ++b) m_flashapi_p->SectorSelectSet(1, b, false);
    m_flashapi_p->SectorSelectApply();
}

BBM_REGISTER_SCHEME("Block 0 Only", 209, "schemes/skip/BBMgr_Block0Only.cpp", BBMgr_Block0OnlyType::Construct)
