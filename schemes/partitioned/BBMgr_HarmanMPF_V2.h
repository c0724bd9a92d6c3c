// "Harman Multiple Partition V2 style": "Harman Multiple Partition style"
// with a valid-page count for partitions 5 and up: the pages of a
// partition's last data block behind its valid pages are not programmed.
#pragma once
#include "schemes/partitioned/BBMgr_QmpPartitioned.h"

class BBMgr_HarmanMPF_V2 : public BBMgr_QmpPartitioned {
public:
    using BBMgr_QmpPartitioned::BBMgr_QmpPartitioned;
    ~BBMgr_HarmanMPF_V2() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;

    // Entry n - 1: the valid pages of partition n, read for n = 5 and up.
    uint32_t m_part_valid_pages[partition::kQmpPartitions] = {};
    // Partitions used from partition 1 up to the first unused one.
    uint32_t m_part_used = 0;

protected:
    const Rules& SchemeRules() const override { return kCodes64DutLine; }
    void ReadSchemeSettings() override;
};
