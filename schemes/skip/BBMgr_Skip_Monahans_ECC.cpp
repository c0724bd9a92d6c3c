// "Skip With Monahans ECC": "Skip Bad Blocks" under an identifier of its own.
#include "bbm/BadBlockMgr.h"
#include "ose.h"

class BBMgr_Skip_Monahans_ECC : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_Skip_Monahans_ECC() override { dbgprintf("BBMgr_Skip_Monahans_ECC: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Skip_Monahans_ECC>(p); }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override { return SkipBlocksProgGet(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Operation 40.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
        GoodBlockWalkInDevice(logical, phys, start, __LINE__, "schemes/skip/BBMgr_Skip_Monahans_ECC.cpp");
    }
};

BBM_REGISTER_SCHEME("Skip With Monahans ECC", 192, "schemes/skip/BBMgr_Skip_Monahans_ECC.cpp",
                    BBMgr_Skip_Monahans_ECC::Construct)
