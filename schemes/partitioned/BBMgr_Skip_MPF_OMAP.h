// "Qualcomm Multiple Partition style" (id 217): the scheme of id 26 with a
// code list whose length follows the main area of a page.
#pragma once
#include "schemes/partitioned/BBMgr_QmpPartitioned.h"

class BBMgr_Skip_MPF_OMAP : public BBMgr_QmpPartitioned {
public:
    using BBMgr_QmpPartitioned::BBMgr_QmpPartitioned;
    ~BBMgr_Skip_MPF_OMAP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const Rules& SchemeRules() const override;
};
