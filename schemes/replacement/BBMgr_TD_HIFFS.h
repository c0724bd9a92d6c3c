// "MTK_MTD_MP" (HiFFS, id 214): the image programmed block for block; the
// top M + 2 blocks form a replacement pool whose good blocks replace the bad
// blocks below it, taken from the top down, and whose two lowest good
// blocks hold two copies of a 512-byte map sector describing every pool
// block. Another scheme has the same display name: the host selects this
// one by its identifier.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_TD_HIFFS : public BadBlockMgr {
public:
    BBMgr_TD_HIFFS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                   uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                   uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                   uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_TD_HIFFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

protected:
    uint32_t m_map_logical_1;
    uint32_t m_map_logical_2;
    uint32_t m_pool_start;
    uint32_t m_Map_PhyBlk_1[4];
    uint32_t m_Map_PhyBlk_2[4];
    uint8_t* m_map_sector_1[4];
    uint8_t* m_map_sector_2[4];

private:
    void AssignReplacements(uint32_t d);
    void BuildMapSectors(uint32_t d);
};
