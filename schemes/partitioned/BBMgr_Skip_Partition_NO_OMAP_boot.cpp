#include "schemes/partitioned/BBMgr_Skip_Partition_NO_OMAP_boot.h"

#include "ose.h"

BBMgr_SkipMPF_No_OMAP::~BBMgr_SkipMPF_No_OMAP() { dbgprintf("BBMgr_SkipMPF_No_OMAP: dtor\n"); }

BadBlockMgr* BBMgr_SkipMPF_No_OMAP::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_SkipMPF_No_OMAP>(p); }

const BBMgr_SkipMPF_No_OMAP::Rules& BBMgr_SkipMPF_No_OMAP::SchemeRules() const {
    static const Rules rules{false, false, false};
    return rules;
}

BBM_REGISTER_SCHEME("Skip with Partition style", 149, "schemes/partitioned/BBMgr_Skip_Partition_NO_OMAP_boot.cpp",
                    BBMgr_SkipMPF_No_OMAP::Construct)
