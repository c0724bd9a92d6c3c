#include "schemes/monahans/BBMgr_Monahans_AtmelECC.h"

#include "ProgAPI.h"
#include "bbm/ecc/AtmelEcc.h"
#include "ose.h"

namespace {
const char kFile[] = "schemes/monahans/BBMgr_Monahans_AtmelECC.cpp";
}

BBMgr_Monahans_AtmelECC::~BBMgr_Monahans_AtmelECC() {
    ReleaseTables();
    dbgprintf("BBMgr_Monahans_AtmelECC: dtor\n");
}

BadBlockMgr* BBMgr_Monahans_AtmelECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_Monahans_AtmelECC>(p);
}

const char* BBMgr_Monahans_AtmelECC::ClassName() const { return "BBMgr_Monahans_AtmelECC"; }
const char* BBMgr_Monahans_AtmelECC::SourceFile() const { return kFile; }

void BBMgr_Monahans_AtmelECC::OwnSettingsGet(SettingsStage stage) {
    if (stage != SettingsStage::AfterSpareArea) return;
    uint32_t swap = 0;
    m_ecc_byte_swap = m_flashapi_p->SFValueGet("ECC Byte Swap Enable", &swap) && swap != 0 ? 1 : 0;
}

// A 16-bit bus exchanges the bytes of each pair on the way to the device
// unless the controller's byte swap already does.
void BBMgr_Monahans_AtmelECC::TableSpareSet(uint8_t* page) {
    SectorCodesPlace(page, ECC_Monahans_2_3BByte, m_dev_word_size == 2 && !m_ecc_byte_swap);
}

BBM_REGISTER_SCHEME("Monahans with AtmelECC", 201, kFile, BBMgr_Monahans_AtmelECC::Construct)
