// "Skip with Partition style" (id 149): up to 16 partitions from the "SMP
// Partition ..." settings, bad blocks skipped inside each, only the spare
// blocks out of the program selection; no code list.
#pragma once
#include "schemes/partitioned/BBMgr_SkipPartitioned.h"

class BBMgr_SkipMPF_No_OMAP : public BBMgr_SkipPartitioned<16> {
public:
    using BBMgr_SkipPartitioned<16>::BBMgr_SkipPartitioned;
    ~BBMgr_SkipMPF_No_OMAP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const Rules& SchemeRules() const override;
};
