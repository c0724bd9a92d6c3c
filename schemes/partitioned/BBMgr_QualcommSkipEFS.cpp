#include "schemes/partitioned/BBMgr_QualcommSkipEFS.h"

#include "ose.h"

BBMgr_QualcommSkipEFS::~BBMgr_QualcommSkipEFS() { dbgprintf("BBMgr_QualcommSkipEFS: dtor\n"); }

BadBlockMgr* BBMgr_QualcommSkipEFS::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_QualcommSkipEFS>(p); }

const BBMgr_QualcommEfsLayout::Rules& BBMgr_QualcommSkipEFS::SchemeRules() const {
    static const Rules rules{
        false, Rules::Count::kUpToFsStart,
        "There are too many bad blocks before the FS start on the device need:%d blocks of padding on DUT%d \n", false,
        true};
    return rules;
}

BBM_REGISTER_SCHEME("Qualcomm MSM EFS Skip", 43, "schemes/partitioned/BBMgr_QualcommSkipEFS.cpp",
                    BBMgr_QualcommSkipEFS::Construct)
