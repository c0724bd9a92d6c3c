// "Monahans BBM": the relocation table for the Monahans boot loader, with the
// six-byte code of each sector in the table page's spare bytes when "Spare
// area" is set.
#pragma once
#include "schemes/monahans/BBMgr_MonahansRelocation.h"

class BBMgr_Monahans : public BBMgr_MonahansRelocation {
public:
    using BBMgr_MonahansRelocation::BBMgr_MonahansRelocation;
    ~BBMgr_Monahans() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const char* ClassName() const override;
    const char* SourceFile() const override;
    void TableSpareSet(uint8_t* page) override;
};
