#include "schemes/partitioned/BBMgr_Marvell.h"

#include "ose.h"

namespace {

uint16_t* BuildMarks(BadBlockMgr& s) { return partition::BuildFixedMarkCodes(s, partition::kMarkSpare0And5); }

}  // namespace

BBMgr_Marvell::~BBMgr_Marvell() { dbgprintf("BBMgr_Marvell: dtor\n"); }

BadBlockMgr* BBMgr_Marvell::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Marvell>(p); }

const BBMgr_QmpPartitioned::Rules& BBMgr_Marvell::SchemeRules() const {
    static const Rules rules{partition::kQmpSettings, partition::Tail::kKeepAboveLast, partition::kNotEnoughOnDut,
                             BuildMarks};
    return rules;
}

// With the last partition used, the blocks above it stay selected and, having
// no map entry, go to their own block numbers. Nothing may then reach one
// physical block twice: a block of the last partition mapped above its End
// (pushed there by bad blocks) gets no data on that DUT, and neither does a
// block above the partition that is bad on the DUT.
void BBMgr_Marvell::DataBlocks(uint32_t logical, uint32_t phys[4]) {
    BlockNumTranslate(logical, phys);
    const uint32_t last = partition::kQmpPartitions - 1;
    if (m_part_start[last] == partition::kUnused || logical < m_part_start[last]) return;
    const uint32_t end = m_part_end[last];
    for (uint32_t d = 0; d < 4; ++d) {
        if (logical <= end) {
            if (phys[d] > end) phys[d] = kNoBlock;
        } else {
            phys[d] = partition::ListedBad(*this, d, logical) ? kNoBlock : logical;
        }
    }
}

BBM_REGISTER_SCHEME("Marvell File System", 105, "schemes/partitioned/BBMgr_Marvell.cpp", BBMgr_Marvell::Construct)
