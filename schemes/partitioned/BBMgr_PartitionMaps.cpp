#include "schemes/partitioned/BBMgr_PartitionMaps.h"

#include "ProgAPI.h"
#include "schemes/partitioned/PartitionCore.h"

template <class Base>
BBMgr_PartitionMaps<Base>::~BBMgr_PartitionMaps() {
    partition::FreeBlockMaps(*this, m_blk_map);
    if (m_bbmark_codes) this->m_flashapi_p->BufFree(m_bbmark_codes);
    m_bbmark_codes = nullptr;
}

template <class Base>
void BBMgr_PartitionMaps<Base>::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (int d = 0; d < 4; ++d) phys[d] = m_blk_map[d] ? m_blk_map[d][logical] : BadBlockMgr::kNoBlock;
}

template <class Base>
uint32_t BBMgr_PartitionMaps<Base>::NumBlocksProgGet() {
    return this->m_dev_blocks;
}

template <class Base>
void BBMgr_PartitionMaps<Base>::DataBlocks(uint32_t logical, uint32_t phys[4]) {
    BlockNumTranslate(logical, phys);
}

template <class Base>
void BBMgr_PartitionMaps<Base>::WithholdUnmapped(uint32_t logical, BadBlockMgr::DATA_MODE_E& mode, uint8_t* ptr[4]) {
    uint32_t phys[4];
    DataBlocks(logical, phys);
    BadBlockMgr::WithholdFromUnmapped(phys, mode, ptr);
}

template <class Base>
void BBMgr_PartitionMaps<Base>::PageDataGet(uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E& mode,
                                            uint8_t* ptr[4], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    WithholdUnmapped(block, mode, ptr);
}

template <class Base>
void BBMgr_PartitionMaps<Base>::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
    uint32_t phys[4];
    DataBlocks(block, phys);
    if (this->UnmappedOnActiveDut(phys)) dst = nullptr;
}

template <class Base>
bool BBMgr_PartitionMaps<Base>::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return MapBlocks();
}

template <class Base>
int BBMgr_PartitionMaps<Base>::HasSpecialBBmark() {
    return 1;
}

template <class Base>
uint16_t* BBMgr_PartitionMaps<Base>::GetSpecialBBmark() {
    return m_bbmark_codes;
}

template class BBMgr_PartitionMaps<BBMgr_Skip>;
template class BBMgr_PartitionMaps<BBMgr_Qualcomm>;
