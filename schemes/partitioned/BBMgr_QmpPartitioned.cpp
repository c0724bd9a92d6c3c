#include "schemes/partitioned/BBMgr_QmpPartitioned.h"

#include "ProgAPI.h"

namespace {

uint16_t* BuildCodes64(BadBlockMgr& s) { return partition::BuildMarkCodes(s, 64); }

}  // namespace

const BBMgr_QmpPartitioned::Rules BBMgr_QmpPartitioned::kCodes64DutLine{
    partition::kQmpSettings, partition::Tail::kTakeOut, partition::kNotEnoughOnDut, BuildCodes64};

BBMgr_QmpPartitioned::~BBMgr_QmpPartitioned() {
    partition::FreeBlockMaps(*this, m_blk_map);
    if (m_bbmark_codes) m_flashapi_p->BufFree(m_bbmark_codes);
    m_bbmark_codes = nullptr;
}

partition::PartitionTable BBMgr_QmpPartitioned::Table() {
    return partition::PartitionTable{m_part_start,
                                     m_part_end,
                                     m_part_length,
                                     m_part_size,
                                     {m_part_bad_cnt[0], m_part_bad_cnt[1], m_part_bad_cnt[2], m_part_bad_cnt[3]},
                                     partition::kQmpPartitions};
}

void BBMgr_QmpPartitioned::Initialize() {
    const Rules& rules = SchemeRules();
    BadBlockMgr::Initialize();
    const partition::PartitionTable t = Table();
    partition::ReadPartitionTable(*this, rules.settings, t, 1, partition::Checks::kConsecutive);
    ReadSchemeSettings();
    partition::TakeGapsOutOfSelection(*this, t, rules.tail);
    partition::AllocBlockMaps(*this, m_blk_map);
    if (!m_bbmark_codes && rules.build_marks) m_bbmark_codes = rules.build_marks(*this);
}

void BBMgr_QmpPartitioned::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    for (int d = 0; d < 4; ++d) phys[d] = m_blk_map[d] ? m_blk_map[d][logical] : kNoBlock;
}

uint32_t BBMgr_QmpPartitioned::NumBlocksProgGet() { return m_dev_blocks; }

void BBMgr_QmpPartitioned::DataBlocks(uint32_t logical, uint32_t phys[4]) { BlockNumTranslate(logical, phys); }

void BBMgr_QmpPartitioned::WithholdUnmapped(uint32_t logical, DATA_MODE_E& mode, uint8_t* ptr[4]) {
    uint32_t phys[4];
    DataBlocks(logical, phys);
    WithholdFromUnmapped(phys, mode, ptr);
}

void BBMgr_QmpPartitioned::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                       ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    WithholdUnmapped(block, mode, ptr);
}

void BBMgr_QmpPartitioned::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
    uint32_t phys[4];
    DataBlocks(block, phys);
    if (UnmappedOnActiveDut(phys)) dst = nullptr;
}

bool BBMgr_QmpPartitioned::MapBlocks() { return partition::MapBlocks(*this, Table(), m_blk_map, SchemeRules().not_enough); }

bool BBMgr_QmpPartitioned::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return MapBlocks();
}

int BBMgr_QmpPartitioned::HasSpecialBBmark() { return 1; }

uint16_t* BBMgr_QmpPartitioned::GetSpecialBBmark() { return m_bbmark_codes; }
