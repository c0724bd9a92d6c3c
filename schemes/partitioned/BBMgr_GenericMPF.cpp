#include "schemes/partitioned/BBMgr_GenericMPF.h"

#include "ose.h"

namespace {

uint16_t* BuildMarks(BadBlockMgr& s) { return partition::BuildFixedMarkCodes(s, partition::kMarkSpare0And5); }

}  // namespace

BBMgr_GenericMPF::~BBMgr_GenericMPF() { dbgprintf("BBMgr_GenericMPF: dtor\n"); }

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_GenericMPF>(p); }

// The tail of the rules does not apply: this family lays out its selection
// from the data blocks alone.
const BBMgr_QmpPartitioned::Rules& BBMgr_GenericMPF::SchemeRules() const {
    static const Rules rules{partition::kQmpSettings, partition::Tail::kTakeOut, partition::kNotEnoughOnDut,
                             BuildMarks};
    return rules;
}

void BBMgr_GenericMPF::Initialize() {
    const Rules& rules = SchemeRules();
    BadBlockMgr::Initialize();
    const partition::PartitionTable t = Table();
    partition::ReadPartitionTable(*this, rules.settings, t, 1, partition::Checks::kEndOnly);
    partition::SelectPartitionDataOnly(*this, t);
    partition::AllocBlockMaps(*this, m_blk_map);
    if (!m_bbmark_codes) m_bbmark_codes = rules.build_marks(*this);
}

int BBMgr_GenericMPF::HasSpecialBBmark() { return m_page_size <= 512 ? 1 : 0; }

BBM_REGISTER_SCHEME("Generic Multiple Partition", 116, "schemes/partitioned/BBMgr_GenericMPF.cpp",
                    BBMgr_GenericMPF::Construct)
