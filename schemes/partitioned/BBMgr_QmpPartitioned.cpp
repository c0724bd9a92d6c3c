#include "schemes/partitioned/BBMgr_QmpPartitioned.h"

#include "ProgAPI.h"

namespace {

uint16_t* BuildCodes64(BadBlockMgr& s) { return partition::BuildMarkCodes(s, 64); }

}  // namespace

const BBMgr_QmpPartitioned::Rules BBMgr_QmpPartitioned::kCodes64DutLine{
    partition::kQmpSettings, partition::Tail::kTakeOut, partition::kNotEnoughOnDut, BuildCodes64};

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

bool BBMgr_QmpPartitioned::MapBlocks() { return partition::MapBlocks(*this, Table(), m_blk_map, SchemeRules().not_enough); }
