#include "schemes/partitioned/BBMgr_InfinionMPF.h"

#include "ose.h"

namespace {

// On a 16-bit bus the same spare bytes are words 0, 26 and 27.
const partition::FixedMarkList kSpare0_52_53 = {55, {54, 3, {0, 52, 53}}, {28, 3, {0, 26, 27}}};

uint16_t* BuildMarks(BadBlockMgr& s) { return partition::BuildFixedMarkCodes(s, kSpare0_52_53); }

}  // namespace

BBMgr_InfinionMPF::~BBMgr_InfinionMPF() { dbgprintf("BBMgr_InfinionMPF: dtor\n"); }

BadBlockMgr* BBMgr_InfinionMPF::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_InfinionMPF>(p); }

const BBMgr_QmpPartitioned::Rules& BBMgr_InfinionMPF::SchemeRules() const {
    static const Rules rules{partition::kImpSettings, partition::Tail::kTakeOut, partition::kNotEnoughOnDut,
                             BuildMarks};
    return rules;
}

// Small-page devices keep StdNand's plain mark test.
int BBMgr_InfinionMPF::HasSpecialBBmark() { return m_page_size > 512 ? 1 : 0; }

BBM_REGISTER_SCHEME("Infinion Multiple Partitions style", 136, "schemes/partitioned/BBMgr_InfinionMPF.cpp",
                    BBMgr_InfinionMPF::Construct)
