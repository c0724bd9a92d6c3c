// "Multi-Partition w NFC an BBT": "NFC MPF" (the generic partitions, the
// i.MX controller's marks at spare bytes 0 and 53, the zero fill of initial
// bad blocks) with a "Bbt0" bad-block table page per socket in page 0 of
// every block of the last used partition, protected by the controller's
// Reed-Solomon code, so that the target's boot loader finds the table in
// whichever of those blocks it reads first.
#pragma once
#include "schemes/partitioned/BBMgr_NFC_ECC_Multiple_Partition.h"

class BBMgr_NFC_GMPF_LinBBT : public BBMgr_NFC_ECC_Multiple_Parition {
public:
    using BBMgr_NFC_ECC_Multiple_Parition::BBMgr_NFC_ECC_Multiple_Parition;
    ~BBMgr_NFC_GMPF_LinBBT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // The generic partitions, then the first table block and the four table
    // pages (553 "No Enough memory allocated\n" when the host has no buffer).
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    // Operation 40: the map entries; one past the device raises 40. A logical
    // block outside every partition keeps its kNoBlock, so that a read job
    // over the whole device passes such blocks over (they stay erased in the
    // read-back) instead of failing at the first one.
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    // The base check, then the four table pages from the DUTs' lists, then
    // the maps.
    bool BadBlocksReadNotify() override;

    // The first logical block whose page 0 carries the table; m_dev_blocks
    // (or above, before Initialize): no table.
    uint32_t m_bbt_block = kNoBlock;
    uint8_t* m_bbt_page[4] = {nullptr, nullptr, nullptr, nullptr};

private:
    void BuildTablePage(uint32_t d);
};
