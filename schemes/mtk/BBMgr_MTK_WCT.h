// "MTK WCT/SE2/CS5 Style": the WCT layout with its code partitions placed by
// layout mode and its FS area in FDM4 regions or FDM5 region tables. In
// layout mode 1 each DUT's ex-header is built once its block map is: the
// image's ex-header with the DUT's partition-1 blocks, written into both
// ex-header blocks and XORed into the boot page.
#pragma once
#include "schemes/mtk/BBMgr_MTK_WCTBase.h"

class BBMgr_MTK_WCT : public BBMgr_MTK_WCTBase {
public:
    BBMgr_MTK_WCT(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                  uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                  uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                  uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_MTK_WCT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    // The block maps, then (layout mode 1) the ex-headers from them.
    bool BadBlocksReadNotify() override;

    // Each DUT's ex-header: GetExtBlkData patched with the DUT's blocks.
    void MakeExHeaderPage();

    uint8_t* m_ex_header_data[4];  // layout mode 1: each DUT's 128-byte ex-header

protected:
    const uint8_t* ExHeaderOf(uint32_t d) override;
    // Page q + 1 is generated whenever the ex-header reaches the end of page
    // q's main area, even with no byte left for it.
    bool ExHeaderPartGenerated(const ExHeaderPart&) const override { return true; }
    void PatchExHeaderPart(uint32_t d, const ExHeaderPart& part, uint8_t* page) override;
};
