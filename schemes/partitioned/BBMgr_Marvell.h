// "Marvell File System": the sixteen-partition layout whose last partition
// keeps the blocks above its data in the program selection; a fixed nine-entry
// code list (spare words 0 and 5, both marked for a bad block).
#pragma once
#include "schemes/partitioned/BBMgr_QmpPartitioned.h"

class BBMgr_Marvell : public BBMgr_QmpPartitioned {
public:
    using BBMgr_QmpPartitioned::BBMgr_QmpPartitioned;
    ~BBMgr_Marvell() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const Rules& SchemeRules() const override;
    void DataBlocks(uint32_t logical, uint32_t phys[4]) override;
};
