// "MTK NAND FDM 4.5": the MTK file-transfer layout with per-partition
// reserved ranges ("MTK Partition n Max blocks", for the FS partition its FS
// block count), ENFB and RESB tags ("MRFlag" 1 and 2), a choice of code area
// ("Feature set" bit 0 set: as "MTK File Trans format"; clear: partitions on
// reserved ranges and a FOTA super block in partition 2 in place of the
// partition list page) and of spare layout ("Version" 2: version 2).
#pragma once
#include "schemes/mtk/BBMgr_MTK_FileTrans.h"

class BBMgr_MTK_FDM45 : public BBMgr_MTK_FileTrans {
public:
    BBMgr_MTK_FDM45(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                    uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                    uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                    uint32_t dev_avail_bytes, uint32_t bb_mark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;

protected:
    uint32_t m_version;
    uint32_t m_feature_set;

private:
    void PatchSpacePage(uint8_t* page, uint32_t d) const;
};
