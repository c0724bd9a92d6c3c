// "PAN No Map style": only a boot area at the bottom of the device is
// programmed, its size taken from the page geometry; each bad block of it
// is replaced by a good block of a reserve at the top of the area, and no
// map or table is written. Everything from the reserve to the device end
// leaves the program selection. Base class of "PAN No Map Config style",
// which differs only in its socket check.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgrPAN_No_Map : public BadBlockMgr {
public:
    BBMgrPAN_No_Map(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                    uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                    uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                    uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgrPAN_No_Map() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    bool BadBlocksReadNotify() override;

protected:
    // What the socket checks of the two schemes differ in.
    struct SocketCheck {
        bool boot_area_only;            // count the listed blocks below A, else all listed
        const char* allowance_setting;  // a setting that may lower the limit; null: none
        const char* line;               // the failure line, with the socket and the count
        const char* dtor_line;
    };

    BBMgrPAN_No_Map(const SocketCheck& check, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                    uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p,
                    uint8_t bus_width, uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                    uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);

    uint32_t m_boot_blocks;     // A
    uint32_t m_reserve_blocks;  // R
    uint32_t m_allowable_bad;   // bad blocks allowed by the socket check; R unless the setting says otherwise
    uint32_t* m_block_map[4];

private:
    // Builds DUT d's map; a DUT whose reserve cannot replace its bad boot
    // blocks keeps every block in place (it has been failed).
    void BuildMap(uint32_t d, bool identity);

    const SocketCheck m_check;
};
