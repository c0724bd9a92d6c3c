// "Skip with Partition style" (id 66): up to 28 partitions from the "SMP
// Partition ..." settings, bad blocks skipped inside each, spare blocks and
// every block outside the partitions out of the program selection, a
// 64-entry code list with the three mark settings.
#pragma once
#include "schemes/partitioned/BBMgr_SkipPartitioned.h"

class BBMgr_SkipMPF : public BBMgr_SkipPartitioned<28> {
public:
    using BBMgr_SkipPartitioned<28>::BBMgr_SkipPartitioned;
    ~BBMgr_SkipMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const Rules& SchemeRules() const override;
};
