#include "schemes/partitioned/BBMgr_Skip_Partition_V21.h"

#include "ProgAPI.h"
#include "ose.h"

namespace {

const char kFile[] = "schemes/partitioned/BBMgr_Skip_Partition_V21.cpp";

}  // namespace

BBMgr_SkipMPF_V21::~BBMgr_SkipMPF_V21() { dbgprintf("BBMgr_SkipMPF_V21: dtor\n"); }

BadBlockMgr* BBMgr_SkipMPF_V21::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_SkipMPF_V21>(p); }

const BBMgr_SkipMPF_V21::Rules& BBMgr_SkipMPF_V21::SchemeRules() const {
    static const Rules rules{true, true, false};
    return rules;
}

void BBMgr_SkipMPF_V21::ReadSchemeSettings() {
    m_special_start = 509;
    m_special_end = 3708;
    m_flashapi_p->SFValueGet("SWP: Special Range Start Block", &m_special_start);
    m_flashapi_p->SFValueGet("SWP: Special Range End Block", &m_special_end);
    if ((m_special_end - m_special_start + 1) % 2 != 0)
        Raise(553, __LINE__, kFile, "The special Range must have even number of blocks!");
}

// The count check counts a bad block once, while inside the range it costs
// a whole pair: the map itself is judged, so a data block pushed above its
// partition's End (onto the next partition) fails the DUT.
partition::MapRules BBMgr_SkipMPF_V21::SchemeMapRules() const {
    partition::MapRules rules{partition::kNotEnoughOnDut};
    rules.paired = true;
    rules.pairs = partition::PairRange{m_special_start, m_special_end};
    rules.judge_map = true;
    return rules;
}

BBM_REGISTER_SCHEME("Skip with Partition V21 style", 215, "schemes/partitioned/BBMgr_Skip_Partition_V21.cpp",
                    BBMgr_SkipMPF_V21::Construct)
