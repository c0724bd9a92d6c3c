#include "schemes/monahans/BBMgr_Monahans_InternalECC_V2.h"

#include "ProgAPI.h"
#include "ose.h"

namespace {
const char kFile[] = "schemes/monahans/BBMgr_Monahans_InternalECC_V2.cpp";
}

BBMgr_Monahans_InternalECC_V2::~BBMgr_Monahans_InternalECC_V2() {
    ReleaseTables();
    dbgprintf("BBMgr_Monahans_InternalECC_V2: dtor\n");
}

BadBlockMgr* BBMgr_Monahans_InternalECC_V2::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Monahans_InternalECC_V2>(p);
}

const char* BBMgr_Monahans_InternalECC_V2::ClassName() const { return "BBMgr_Monahans_InternalECC_V2"; }
const char* BBMgr_Monahans_InternalECC_V2::SourceFile() const { return kFile; }

void BBMgr_Monahans_InternalECC_V2::OwnSettingsGet(SettingsStage stage) {
    if (stage != SettingsStage::AfterBaseInitialize) return;
    uint32_t count = 1;
    m_flashapi_p->SFValueGet("OMAP ECC Block Cnt", &count);
    m_omap_ecc_blk_cnt = static_cast<int32_t>(count);
}

void BBMgr_Monahans_InternalECC_V2::TableSpareSet(uint8_t* page) {
    if (m_omap_ecc_blk_cnt > 0)
        SixByteEccPlace(page);
    else
        InternalEccFieldsErase(page);
}

uint8_t BBMgr_Monahans_InternalECC_V2::QueryExpOnChipECCState(int block) {
    return block < m_omap_ecc_blk_cnt ? 0x00 : 0x0F;
}

BBM_REGISTER_SCHEME("Monahans with InternalECC V2", 233, kFile, BBMgr_Monahans_InternalECC_V2::Construct)
