#include "schemes/partitioned/BBMgr_Qualcomm6280EFS.h"

#include "ose.h"

BBMgr_Qualcomm6280EFS::~BBMgr_Qualcomm6280EFS() { dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }

BadBlockMgr* BBMgr_Qualcomm6280EFS::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Qualcomm6280EFS>(p); }

const BBMgr_QualcommEfsLayout::Rules& BBMgr_Qualcomm6280EFS::SchemeRules() const {
    static const Rules rules{false, Rules::Count::kAnywhere,
                             "Reserved block array too small, need:%d blocks on DUT%d \n", true, false};
    return rules;
}

BBM_REGISTER_SCHEME("Qualcomm MSM6280 EFS style", 56, "schemes/partitioned/BBMgr_Qualcomm6280EFS.cpp",
                    BBMgr_Qualcomm6280EFS::Construct)
