// "Infinion Multiple Partitions style": the sixteen-partition layout with
// its table in the "IMP Partition %d ..." settings and a fixed 55-entry code
// list (spare bytes 0, 52 and 53 all marked for a bad block), used on pages
// of more than 512 main words only.
#pragma once
#include "schemes/partitioned/BBMgr_QmpPartitioned.h"

class BBMgr_InfinionMPF : public BBMgr_QmpPartitioned {
public:
    using BBMgr_QmpPartitioned::BBMgr_QmpPartitioned;
    ~BBMgr_InfinionMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    int HasSpecialBBmark() override;

protected:
    const Rules& SchemeRules() const override;
};
