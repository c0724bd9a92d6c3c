// "Qualcomm MSM6280 EFS style": "Qualcomm MSM6100 EFS style" whose DUTs may
// list no more bad blocks, wherever they lie, than the padding holds; the
// file-system start block may be bad.
#pragma once
#include "schemes/partitioned/BBMgr_QualcommEFS.h"

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
public:
    using BBMgr_QualcommEFS::BBMgr_QualcommEFS;
    ~BBMgr_Qualcomm6280EFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const Rules& SchemeRules() const override;
};
