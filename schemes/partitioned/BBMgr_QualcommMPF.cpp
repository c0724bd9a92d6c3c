#include "schemes/partitioned/BBMgr_QualcommMPF.h"

#include "ose.h"

namespace {

uint16_t* BuildMarks(BadBlockMgr& s) { return partition::BuildMarkCodes(s, partition::SpareLengthCodes(s)); }

}  // namespace

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { dbgprintf("BBMgr_QualcommMPF: dtor\n"); }

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_QualcommMPF>(p); }

const BBMgr_QmpPartitioned::Rules& BBMgr_QualcommMPF::SchemeRules() const {
    static const Rules rules{partition::kQmpSettings, partition::Tail::kTakeOut, partition::kNotEnoughOnSkt,
                             BuildMarks};
    return rules;
}

BBM_REGISTER_SCHEME("Qualcomm Multiple Partition style", 26, "schemes/partitioned/BBMgr_QualcommMPF.cpp",
                    BBMgr_QualcommMPF::Construct)
