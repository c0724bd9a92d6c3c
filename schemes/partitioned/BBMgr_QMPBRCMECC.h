// "QMP with BRCM ECC": "Qualcomm Multiple Partition style" under another
// identifier; only its debug lines differ.
#pragma once
#include "schemes/partitioned/BBMgr_QualcommMPF.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_BRCM_ECC(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                       uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                       uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_QMP_BRCM_ECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
};
