#include "schemes/partitioned/BBMgr_Skip_Partition.h"

#include "ose.h"

BBMgr_SkipMPF::~BBMgr_SkipMPF() { dbgprintf("BBMgr_SkipMPF: dtor\n"); }

BadBlockMgr* BBMgr_SkipMPF::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_SkipMPF>(p); }

const BBMgr_SkipMPF::Rules& BBMgr_SkipMPF::SchemeRules() const {
    static const Rules rules{true, true, false};
    return rules;
}

BBM_REGISTER_SCHEME("Skip with Partition style", 66, "schemes/partitioned/BBMgr_Skip_Partition.cpp",
                    BBMgr_SkipMPF::Construct)
