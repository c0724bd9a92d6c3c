// "Boot Rom": the RN relocation table for a boot ROM that reads the table page
// through a BCH code. The pool is an area of "RBA area: Number of blocks"
// blocks from "RBA area: Start block", its good blocks handed out from the top
// down or from the bottom up, and the table page carries the 30-byte parity of
// its first 2,080 bytes in spare bytes 32 to 61.
#pragma once
#include "schemes/monahans/BBMgr_MonahansRelocation.h"

class BBMgr_BootRom : public BBMgr_MonahansRelocation {
public:
    BBMgr_BootRom(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                  uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                  uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                  uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_BootRom() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;

    static const char* const kSetDirection;

protected:
    const char* ClassName() const override;
    const char* SourceFile() const override;
    void TableSpareSet(uint8_t* page) override;
    uint32_t ReplacementOf(uint32_t d, uint32_t k) const override;
    void TableLayoutMissing() override;

    uint32_t m_reserved_start;  // S, the first block of the pool counted upward
    uint8_t m_dir_down;         // 1: replacements from E - 1 down; 0: from S up
};
