#include "schemes/partitioned/BBMgr_NFC_ECC_Multiple_Partition.h"

BBMgr_NFC_ECC_Multiple_Parition::BBMgr_NFC_ECC_Multiple_Parition(uint32_t dev_blocks, uint32_t image_blocks,
                                                                 uint32_t pages_per_blk, uint32_t blk_bad_max,
                                                                 uint32_t main_words, uint32_t spare_words,
                                                                 FlashProgAPI* flashapi_p, uint8_t bus_width,
                                                                 uint32_t die_area_start, uint32_t die_image_start,
                                                                 uint32_t die_area_end, uint32_t die_image_end,
                                                                 uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_GenericMPF(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                       bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                       bb_mark_offset) {
    // Built aside first: a bus of another width raises before anything is
    // allocated. Zeroed, so the entries behind a 16-bit bus's end marker hold
    // no leftovers either.
    constexpr uint32_t kEntries = 64;
    static_assert(kEntries == partition::kMarkSpare0And53.entries, "the list's length");
    uint16_t codes[kEntries] = {};
    partition::FillFixedMarkCodes(*this, partition::kMarkSpare0And53, codes);
    m_nfc_bbmark_codes = new uint16_t[kEntries];
    for (uint32_t i = 0; i < kEntries; ++i) m_nfc_bbmark_codes[i] = codes[i];
}

BBMgr_NFC_ECC_Multiple_Parition::~BBMgr_NFC_ECC_Multiple_Parition() { delete[] m_nfc_bbmark_codes; }

BadBlockMgr* BBMgr_NFC_ECC_Multiple_Parition::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_NFC_ECC_Multiple_Parition>(p);
}

int BBMgr_NFC_ECC_Multiple_Parition::FillBadBlocksWithZeros() { return 1; }

int BBMgr_NFC_ECC_Multiple_Parition::HasSpecialBBmark() { return 1; }

uint16_t* BBMgr_NFC_ECC_Multiple_Parition::GetSpecialBBmark() { return m_nfc_bbmark_codes; }

BBM_REGISTER_SCHEME("NFC MPF", 129, "schemes/partitioned/BBMgr_NFC_ECC_Multiple_Partition.cpp",
                    BBMgr_NFC_ECC_Multiple_Parition::Construct)
