// "Qualcomm MSM EFS Skip": the padding blocks of the image go to the device
// blocks that follow the code, so an erase job erases them up to the device
// file-system start; the bad blocks up to and including that start must fit
// into the padding.
#pragma once
#include "schemes/partitioned/BBMgr_QualcommEfsLayout.h"

class BBMgr_QualcommSkipEFS : public BBMgr_QualcommEfsLayout {
public:
    using BBMgr_QualcommEfsLayout::BBMgr_QualcommEfsLayout;
    ~BBMgr_QualcommSkipEFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const Rules& SchemeRules() const override;
};
