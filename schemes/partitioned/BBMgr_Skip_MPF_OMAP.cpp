#include "schemes/partitioned/BBMgr_Skip_MPF_OMAP.h"

#include "ose.h"

namespace {

uint16_t* BuildMarks(BadBlockMgr& s) { return partition::BuildMarkCodes(s, partition::MainLengthCodes(s)); }

}  // namespace

BBMgr_Skip_MPF_OMAP::~BBMgr_Skip_MPF_OMAP() { dbgprintf("BBMgr_Skip_MPF_OMAP: dtor\n"); }

BadBlockMgr* BBMgr_Skip_MPF_OMAP::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_MPF_OMAP>(p); }

const BBMgr_QmpPartitioned::Rules& BBMgr_Skip_MPF_OMAP::SchemeRules() const {
    static const Rules rules{partition::kQmpSettings, partition::Tail::kTakeOut, partition::kNotEnoughOnSkt,
                             BuildMarks};
    return rules;
}

BBM_REGISTER_SCHEME("Qualcomm Multiple Partition style", 217, "schemes/partitioned/BBMgr_Skip_MPF_OMAP.cpp",
                    BBMgr_Skip_MPF_OMAP::Construct)
