// "FlashFX Pro 3.3 with BCM5892": the FlashFX 3.3 table, with the spare bytes
// that the BCM5892 NAND controller checks in every page it reads added to
// the table pages: a signature, a status byte, a software ECC per 512-byte
// sector and an ECC over the leading spare bytes.
#pragma once
#include "schemes/replacement/BBMgr_Datalight_v33.h"

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
public:
    BBMgrDatalight_v33_BCM5892(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                               uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                               uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                               uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgrDatalight_v33_BCM5892() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

protected:
    uint16_t m_EccPos;

private:
    // Adds the controller's spare bytes to one table page (8-bit order).
    void AddSpareBytes(uint8_t* page) const;
};
