#include "schemes/partitioned/BBMgr_QualcommEFS.h"

#include "ose.h"

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() { dbgprintf("BBMgr_QualcommEFS: dtor\n"); }

BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_QualcommEFS>(p); }

const BBMgr_QualcommEfsLayout::Rules& BBMgr_QualcommEFS::SchemeRules() const {
    static const Rules rules{
        true, Rules::Count::kBelowFsStart,
        "There are too many bad blocks before the FS start on the device need:%d blocks of padding on DUT%d \n", false,
        false};
    return rules;
}

BBM_REGISTER_SCHEME("Qualcomm MSM6100 EFS style", 9, "schemes/partitioned/BBMgr_QualcommEFS.cpp",
                    BBMgr_QualcommEFS::Construct)
