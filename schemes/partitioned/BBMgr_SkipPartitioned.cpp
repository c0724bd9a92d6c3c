#include "schemes/partitioned/BBMgr_SkipPartitioned.h"

#include "ProgAPI.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_SkipPartitioned.cpp";

}  // namespace

template <uint32_t P>
partition::PartitionTable BBMgr_SkipPartitioned<P>::Table() {
    return partition::PartitionTable{m_part_start,
                                     m_part_end,
                                     m_part_length,
                                     m_part_size,
                                     {m_part_bad_cnt[0], m_part_bad_cnt[1], m_part_bad_cnt[2], m_part_bad_cnt[3]},
                                     m_part_count};
}

template <uint32_t P>
void BBMgr_SkipPartitioned<P>::Initialize() {
    const Rules& rules = SchemeRules();
    BadBlockMgr::Initialize();
    ReadSchemeSettings();
    ReadTable();
    if (rules.boot_partition) SelectBootPartition();
    TakeSparesOut(rules.boot_partition ? 2 : 1);
    if (rules.outside_out) TakeOutsideOut();
    m_flashapi_p->SectorSelectApply();
    partition::AllocBlockMaps(*this, m_blk_map);
    if (rules.mark_codes && !m_bbmark_codes) m_bbmark_codes = partition::BuildMarkCodes(*this, 64);
}

// This family has no marker for an unused partition: every partition from 1
// to the count is used, and the selection walks assume them ascending,
// apart and each holding its Length. A table that breaks this is refused
// before any selection change: the walks would otherwise run over wrapped
// ranges.
template <uint32_t P>
void BBMgr_SkipPartitioned<P>::ReadTable() {
    // Taken over only once valid: the count sizes every later walk over the
    // arrays.
    uint32_t count = 0;
    SFValueGetPrivate("SMP Partition Number", &count, __LINE__, kFile);
    if (count == 0 || count > P) Raise(553, __LINE__, kFile, "Invalid setting for \"SMP Partition Number\"");
    m_part_count = count;
    const partition::PartitionTable t = Table();
    partition::ReadPartitionTable(*this, partition::kSmpSettings, t, 1, partition::Checks::kEndOnly,
                                  partition::Units::kPages);
    // The boot partition's Length setting is read but not used, so it cannot
    // refuse the table.
    if (SchemeRules().boot_partition) m_part_length[0] = m_part_size[0] - 1;
    for (uint32_t i = 0; i < m_part_count; ++i) partition::CheckConsecutivePartition(*this, t, i);
    for (uint32_t i = 0; i < m_part_count; ++i) m_part_spare[i] = m_part_size[i] - m_part_length[i];
}

template <uint32_t P>
void BBMgr_SkipPartitioned<P>::SelectBootPartition() {
    for (uint32_t b = m_part_start[0]; b < m_part_end[0]; ++b) m_flashapi_p->SectorSelectSet(1, b, true);
    m_flashapi_p->SectorSelectSet(1, m_part_end[0], false);
}

template <uint32_t P>
void BBMgr_SkipPartitioned<P>::TakeSparesOut(uint32_t first) {
    for (uint32_t n = m_part_count; n >= first; --n) {
        const uint32_t i = n - 1;
        for (uint32_t k = 0; k < m_part_spare[i]; ++k) m_flashapi_p->SectorSelectSet(1, m_part_end[i] - k, false);
    }
}

template <uint32_t P>
void BBMgr_SkipPartitioned<P>::TakeOutsideOut() {
    uint32_t j = 0;
    for (uint32_t k = 0; k < m_dev_blocks;) {
        if (j >= m_part_count || k < m_part_start[j]) {
            m_flashapi_p->SectorSelectSet(1, k++, false);
        } else {
            k = m_part_end[j++] + 1;
        }
    }
}

template <uint32_t P>
partition::MapRules BBMgr_SkipPartitioned<P>::SchemeMapRules() const {
    return partition::MapRules{partition::kNotEnoughOnDut};
}

template <uint32_t P>
bool BBMgr_SkipPartitioned<P>::MapBlocks() {
    return partition::MapBlocks(*this, Table(), m_blk_map, SchemeMapRules());
}

template <uint32_t P>
int BBMgr_SkipPartitioned<P>::HasSpecialBBmark() {
    return SchemeRules().mark_codes ? 1 : 0;
}

template class BBMgr_SkipPartitioned<16>;
template class BBMgr_SkipPartitioned<28>;
