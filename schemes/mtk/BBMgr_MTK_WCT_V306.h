// "MTK WCT/SE2/CS5 Style V306": the WCT layout for images whose last code
// partition may be a B-Image (attribute 0x80) with a U-Image in front of it.
// In layout mode 1 every partition is a code partition when none starts the
// FS area, attribute 0x40 also gives a next-block list, and the list and
// space pages describe the U-Image and the B-Image in slots of their own.
// With FDM5, partitions with attribute 0x40 have their block order rotated
// by one, and the remap records are cleared whenever new devices come. The
// ex-header is not built at power-up: the boot page takes the image's
// ex-header patched with the DUT's blocks, and each ex-header block's own
// ex-header is patched in place, through one buffer for all DUTs.
#pragma once
#include "schemes/mtk/BBMgr_MTK_WCTBase.h"

class BBMgr_MTK_WCT_V306 : public BBMgr_MTK_WCTBase {
public:
    static constexpr uint32_t kAttrRotate = 0x40;
    static constexpr uint32_t kAttrBImage = 0x80;

    BBMgr_MTK_WCT_V306(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                       uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                       uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_MTK_WCT_V306() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    // With FDM5 the remap records of the last devices go.
    void NewDevicesNotify() override;

    uint8_t* m_ex_header_data;  // layout mode 1: 128 bytes shared by all DUTs

protected:
    const uint8_t* ExHeaderOf(uint32_t d) override;
    // Page q + 1 is the image's when the ex-header ends with page q.
    bool ExHeaderPartGenerated(const ExHeaderPart& part) const override { return part.bytes != 0; }
    void PatchExHeaderPart(uint32_t d, const ExHeaderPart& part, uint8_t* page) override;
};
