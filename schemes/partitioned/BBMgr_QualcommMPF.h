// "Qualcomm Multiple Partition style": up to sixteen partitions from the
// "QMP Partition %d ..." settings, bad blocks skipped inside each, a code list
// of one code per spare byte with the three mark settings.
#pragma once
#include "schemes/partitioned/BBMgr_QmpPartitioned.h"

class BBMgr_QualcommMPF : public BBMgr_QmpPartitioned {
public:
    using BBMgr_QmpPartitioned::BBMgr_QmpPartitioned;
    ~BBMgr_QualcommMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const Rules& SchemeRules() const override;
};
