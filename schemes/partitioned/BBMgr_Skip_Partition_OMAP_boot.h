// "Skip with Partition style" (id 120): the OMAP boot partition. Up to 16
// partitions from the "SMP Partition ..." settings, bad blocks skipped inside
// each; partition 1 receives, in each of its good blocks but one, a copy of
// image block 0 (main and spare bytes), taken into the host's work space at
// Initialize. Only the spare blocks leave the program selection; no code
// list.
#pragma once
#include "schemes/partitioned/BBMgr_SkipPartitioned.h"

class BBMgr_SkipMPF_OMAP : public BBMgr_SkipPartitioned<16> {
public:
    using BBMgr_SkipPartitioned<16>::BBMgr_SkipPartitioned;
    // The work space belongs to the host: nothing of it is released.
    ~BBMgr_SkipMPF_OMAP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // The partitions, the selection and the maps, then image block 0 into the
    // host's work space.
    void Initialize() override;
    // Logical blocks up to partition 1's End get the page of image block 0.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;

    // Image block 0, every page's main and spare bytes (host work space).
    uint8_t* m_boot_block = nullptr;
    uint32_t m_main_bytes = m_page_size * m_dev_word_size;
    uint32_t m_spare_bytes = m_spare_sz * m_dev_word_size;
    uint32_t m_page_bytes = m_main_bytes + m_spare_bytes;

protected:
    const Rules& SchemeRules() const override;
};
