// "Qualcomm MSM6100 style": behaves as "Skip Bad Blocks"; the base class of
// the Qualcomm partition schemes and of the MTK image schemes.
#pragma once
#include "bbm/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
public:
    // The fourteen BadBlockMgr constructor arguments, passed on unchanged.
    using BBMgr_Skip::BBMgr_Skip;
    ~BBMgr_Qualcomm() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void NewImageDataNotify() override;
};
