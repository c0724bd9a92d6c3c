// "Thales Navigation Skip": "Skip Bad Blocks" under an identifier of its own.
#include "bbm/BadBlockMgr.h"
#include "ose.h"

class BBMgr_Thales_Nav_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgr_Thales_Nav_Skip() override { dbgprintf("BBMgr_Thales_Nav_Skip: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_Thales_Nav_Skip>(p); }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
        GoodBlockWalkInDevice(logical, phys, 0, __LINE__, "schemes/skip/BBMgr_Thales_Nav_Skip.cpp");
    }
    uint32_t NumBlocksProgGet() override { return SkipBlocksProgGet(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
};

BBM_REGISTER_SCHEME("Thales Navigation Skip", 23, "schemes/skip/BBMgr_Thales_Nav_Skip.cpp",
                    BBMgr_Thales_Nav_Skip::Construct)
