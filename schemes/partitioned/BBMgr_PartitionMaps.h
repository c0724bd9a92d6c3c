// What every partition scheme with per-DUT block maps serves the same way,
// on the base class it derives from (BBMgr_Skip or BBMgr_Qualcomm): the maps
// and the code list (host buffers), the translation by map, the program and
// read counts of the whole device, the page data withheld from a DUT on
// which a logical block has no physical block (map entry kNoBlock, which
// StdNand would address at its logical number), and the bad-block reading:
// the base check, then the scheme's MapBlocks.
#pragma once
#include "bbm/BBMgr_Skip.h"
#include "schemes/partitioned/BBMgr_Qualcomm.h"

template <class Base>
class BBMgr_PartitionMaps : public Base {
public:
    using Base::Base;
    // Releases the maps and then the code list.
    ~BBMgr_PartitionMaps() override;

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override;
    void PageDataGet(uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t* ptr[4],
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    // The base check, then the maps; answers true when the base check or a
    // MapBlocks report got a stop from the host.
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;

    uint16_t* m_bbmark_codes = nullptr;
    uint32_t* m_blk_map[4] = {nullptr, nullptr, nullptr, nullptr};

protected:
    // Builds the four maps from the current bad-block lists; answers true
    // when the host answered a failure report with stop.
    virtual bool MapBlocks() = 0;
    // The physical blocks a page of logical receives on each DUT; kNoBlock:
    // no page data there. The block map unless a scheme says otherwise.
    virtual void DataBlocks(uint32_t logical, uint32_t phys[4]);
    // Nulls the page pointers of the DUTs that DataBlocks gives no block.
    void WithholdUnmapped(uint32_t logical, BadBlockMgr::DATA_MODE_E& mode, uint8_t* ptr[4]);
};

extern template class BBMgr_PartitionMaps<BBMgr_Skip>;
extern template class BBMgr_PartitionMaps<BBMgr_Qualcomm>;
