// "Monahans with AtmelECC": the relocation table for targets whose controller
// checks each 256-byte half of a sector with a 3-byte Hamming code; on a
// 16-bit bus "ECC Byte Swap Enable" keeps the six bytes in computed order.
#pragma once
#include "schemes/monahans/BBMgr_MonahansRelocation.h"

class BBMgr_Monahans_AtmelECC : public BBMgr_MonahansRelocation {
public:
    using BBMgr_MonahansRelocation::BBMgr_MonahansRelocation;
    ~BBMgr_Monahans_AtmelECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const char* ClassName() const override;
    const char* SourceFile() const override;
    void OwnSettingsGet(SettingsStage stage) override;
    void TableSpareSet(uint8_t* page) override;

    uint8_t m_ecc_byte_swap = 0;
};
