#include "schemes/partitioned/BBMgr_Qualcomm.h"

#include "ose.h"

BBMgr_Qualcomm::~BBMgr_Qualcomm() { dbgprintf("BBMgr_Qualcomm: dtor\n"); }

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Qualcomm>(p); }

void BBMgr_Qualcomm::NewImageDataNotify() {}

BBM_REGISTER_SCHEME("Qualcomm MSM6100 style", 6, "schemes/partitioned/BBMgr_Qualcomm.cpp",
                    BBMgr_Qualcomm::Construct)
