// "FlashFX Pro 4.1 with OMAP": the FlashFX 3.0 layout for OMAP targets whose
// NAND devices correct the data blocks with their own on-chip ECC; spare byte
// 3 of each header page is cleared.
#pragma once
#include "schemes/replacement/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41_OMAP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                            uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                            uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                            uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgrDatalight_v41_OMAP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    // All four DUTs apply their on-chip ECC from logical block
    // m_OmapEccBlockCnt on; the boot blocks below it carry none.
    uint8_t QueryExpOnChipECCState(int block) override;

protected:
    uint16_t m_EccPos;  // only reported: the devices place their own ECC
    uint32_t m_OmapEccBlockCnt;
};
