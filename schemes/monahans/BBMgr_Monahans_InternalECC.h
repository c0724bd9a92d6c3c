// "Monahans with InternalECC": the relocation table for targets whose
// controller or device applies its own ECC to every block; the table page
// leaves the fields of that ECC erased.
#pragma once
#include "schemes/monahans/BBMgr_MonahansRelocation.h"

class BBMgr_Monahans_InternalECC : public BBMgr_MonahansRelocation {
public:
    using BBMgr_MonahansRelocation::BBMgr_MonahansRelocation;
    ~BBMgr_Monahans_InternalECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    uint8_t QueryExpOnChipECCState(int block) override;

protected:
    const char* ClassName() const override;
    const char* SourceFile() const override;
    void TableSpareSet(uint8_t* page) override;
};
