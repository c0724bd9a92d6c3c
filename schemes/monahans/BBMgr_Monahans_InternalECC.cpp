#include "schemes/monahans/BBMgr_Monahans_InternalECC.h"

#include "ose.h"

namespace {
const char kFile[] = "schemes/monahans/BBMgr_Monahans_InternalECC.cpp";
}

BBMgr_Monahans_InternalECC::~BBMgr_Monahans_InternalECC() {
    ReleaseTables();
    dbgprintf("BBMgr_Monahans_InternalECC: dtor\n");
}

BadBlockMgr* BBMgr_Monahans_InternalECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Monahans_InternalECC>(p);
}

const char* BBMgr_Monahans_InternalECC::ClassName() const { return "BBMgr_Monahans_InternalECC"; }
const char* BBMgr_Monahans_InternalECC::SourceFile() const { return kFile; }

void BBMgr_Monahans_InternalECC::TableSpareSet(uint8_t* page) { InternalEccFieldsErase(page); }

uint8_t BBMgr_Monahans_InternalECC::QueryExpOnChipECCState(int) { return 0x0F; }

BBM_REGISTER_SCHEME("Monahans with InternalECC", 230, kFile, BBMgr_Monahans_InternalECC::Construct)
