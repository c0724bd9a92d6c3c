// "NFC MPF": "Generic Multiple Partition" for an i.MX NAND controller's page
// layout, whose factory marks sit in spare bytes 0 and 53 (8-bit bus; words 0
// and 5 on a 16-bit bus, a bad block carrying both); StdNand fills the
// initial bad blocks with zeros at the first program job.
#pragma once
#include "schemes/partitioned/BBMgr_GenericMPF.h"

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
public:
    // Builds the 64-entry code list; 553 "device data width specified niether
    // 16 nor 8!?" for another bus.
    BBMgr_NFC_ECC_Multiple_Parition(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                    uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                    FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                    uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                    uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_NFC_ECC_Multiple_Parition() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    int FillBadBlocksWithZeros() override;
    int HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;

    uint16_t* m_nfc_bbmark_codes = nullptr;
};
