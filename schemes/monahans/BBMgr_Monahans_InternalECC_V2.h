// "Monahans with InternalECC V2": on-chip ECC from block "OMAP ECC Block Cnt"
// on; while that count is above 0 the table page in block 0 carries the
// six-byte code instead of erased on-chip fields.
#pragma once
#include "schemes/monahans/BBMgr_MonahansRelocation.h"

class BBMgr_Monahans_InternalECC_V2 : public BBMgr_MonahansRelocation {
public:
    using BBMgr_MonahansRelocation::BBMgr_MonahansRelocation;
    ~BBMgr_Monahans_InternalECC_V2() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    uint8_t QueryExpOnChipECCState(int block) override;

protected:
    const char* ClassName() const override;
    const char* SourceFile() const override;
    void OwnSettingsGet(SettingsStage stage) override;
    void TableSpareSet(uint8_t* page) override;

    // Signed: all 32 bits set read as -1, a count of none.
    int32_t m_omap_ecc_blk_cnt = 1;
};
