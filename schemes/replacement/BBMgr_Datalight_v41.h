// "Datalight FlashFX Pro 4.1": the FlashFX 3.0 layout, with a block status
// byte and two copies of the software ECC of each header page's sectors in
// the spare area of page 0 of both header blocks. Also built as a child scheme
// over a region of a device; its block numbers are then region-relative.
#pragma once
#include "schemes/replacement/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                       uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                       uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgrDatalight_v41() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;

protected:
    uint16_t m_Ecc1Pos;
    uint16_t m_Ecc2Pos;
    uint16_t m_StatusPos;
    uint8_t m_HardwareEcc;
    uint8_t m_HeaderEcc;

private:
    void WriteHeaderSpare(uint8_t* page);
};
