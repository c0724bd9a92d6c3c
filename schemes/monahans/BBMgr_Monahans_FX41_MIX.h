// "Monahans_FX41_MIX": the front blocks and the reserved pool at the device
// end under the Monahans relocation table, the middle of the device a
// Datalight FlashFX Pro 4.1 area. It has no layout of its own: it builds
// "Monahans BBM" over the whole device (child A) and "Datalight FlashFX Pro
// 4.1" over blocks M .. D - R - 1 in that region's own numbering (child B)
// through the registry, and routes every operation to one child or both.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_Monahans_FX41_MIX : public BadBlockMgr {
public:
    BBMgr_Monahans_FX41_MIX(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                            uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                            uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                            uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_Monahans_FX41_MIX() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    // Builds the scheme with unique identifier id from params through the
    // registry, posting its display name; errors go to the record's host.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    int ReportBadBlock(uint16_t dutMask, uint32_t block) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    uint8_t QueryExpOnChipECCState(int block) override;

    static const char* const kSetMonahansBlocks;

protected:
    // The record of child A (whole device) or child B (its region).
    BB_SCHEME_PARAMS ChildRecord(uint32_t less_blocks) const;
    // Child B's program count, the end of its logical blocks in its numbering.
    uint32_t RegionProgBlocks() const;
    // The children; 553 when the first Initialize did not get to build one.
    BadBlockMgr& ChildA() const;
    BadBlockMgr& ChildB() const;

    BadBlockMgr* m_monahans_bbm;  // child A
    BadBlockMgr* m_fx41_bbm;      // child B
    uint32_t m_monahans_blks;     // M
    uint32_t m_reserved_blks;     // R
};
