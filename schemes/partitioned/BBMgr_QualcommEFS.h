// "Qualcomm MSM6100 EFS style": the code partition's bad blocks below the
// device file-system start must fit into the padding, and that start block
// itself must be good.
#pragma once
#include "schemes/partitioned/BBMgr_QualcommEfsLayout.h"

class BBMgr_QualcommEFS : public BBMgr_QualcommEfsLayout {
public:
    using BBMgr_QualcommEfsLayout::BBMgr_QualcommEfsLayout;
    ~BBMgr_QualcommEFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const Rules& SchemeRules() const override;
};
