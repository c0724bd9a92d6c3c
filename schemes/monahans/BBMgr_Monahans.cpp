#include "schemes/monahans/BBMgr_Monahans.h"

#include "ose.h"

namespace {
const char kFile[] = "schemes/monahans/BBMgr_Monahans.cpp";
}

BBMgr_Monahans::~BBMgr_Monahans() {
    ReleaseTables();
    dbgprintf("BBMgr_Monahans: dtor\n");
}

BadBlockMgr* BBMgr_Monahans::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Monahans>(p); }

const char* BBMgr_Monahans::ClassName() const { return "BBMgr_Monahans"; }
const char* BBMgr_Monahans::SourceFile() const { return kFile; }

void BBMgr_Monahans::TableSpareSet(uint8_t* page) { SixByteEccPlace(page); }

BBM_REGISTER_SCHEME("Monahans BBM", 108, kFile, BBMgr_Monahans::Construct)
