// "NComputing L300 0.4" (id 182): "Qualcomm Multiple Partition v2.1" with
// partition 0 left unskipped (its blocks keep their places; a bad one gets
// no data), a socket failed for a bad block 7, and the "BB Mark position"
// taken as a word index on a 16-bit bus.
#pragma once
#include "schemes/partitioned/BBMgr_QmpOffsetPartitioned.h"

class BBMgr_NC_L300_04 : public BBMgr_QmpOffsetPartitioned {
public:
    using BBMgr_QmpOffsetPartitioned::BBMgr_QmpOffsetPartitioned;
    ~BBMgr_NC_L300_04() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const Rules& SchemeRules() const override;
};
