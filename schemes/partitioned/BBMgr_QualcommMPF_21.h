// "Qualcomm Multiple Partition v2.1" (id 115): M partitions numbered from 0
// behind a leading data offset of D blocks, bad blocks skipped in every
// partition.
#pragma once
#include "schemes/partitioned/BBMgr_QmpOffsetPartitioned.h"

class BBMgr_QualcommMPF_21 : public BBMgr_QmpOffsetPartitioned {
public:
    using BBMgr_QmpOffsetPartitioned::BBMgr_QmpOffsetPartitioned;
    ~BBMgr_QualcommMPF_21() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const Rules& SchemeRules() const override;
};
