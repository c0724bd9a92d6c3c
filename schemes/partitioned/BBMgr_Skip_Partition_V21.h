// "Skip with Partition V21 style" (id 215): "Skip with Partition style" with
// a special block range inside which a partition's data go in pairs of good
// consecutive blocks.
#pragma once
#include "schemes/partitioned/BBMgr_SkipPartitioned.h"

class BBMgr_SkipMPF_V21 : public BBMgr_SkipPartitioned<28> {
public:
    using BBMgr_SkipPartitioned<28>::BBMgr_SkipPartitioned;
    ~BBMgr_SkipMPF_V21() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // The special range, inclusive.
    uint32_t m_special_start = 509;
    uint32_t m_special_end = 3708;

protected:
    const Rules& SchemeRules() const override;
    void ReadSchemeSettings() override;
    partition::MapRules SchemeMapRules() const override;
};
