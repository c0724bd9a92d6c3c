// "Harman Multiple Partition style": the sixteen-partition layout with the
// fixed 64-entry code list and the three mark settings.
#pragma once
#include "schemes/partitioned/BBMgr_QmpPartitioned.h"

class BBMgr_HarmanMPF : public BBMgr_QmpPartitioned {
public:
    using BBMgr_QmpPartitioned::BBMgr_QmpPartitioned;
    ~BBMgr_HarmanMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const Rules& SchemeRules() const override { return kCodes64DutLine; }
};
