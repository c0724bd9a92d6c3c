// "Multiple Parition Skip for MLC": the sixteen-partition layout with the
// fixed 64-entry code list; while the host programs (operation 3), a page
// whose data are all 0xFF is not programmed on any socket, so MLC pages stay
// erased where the image holds nothing.
#pragma once
#include "schemes/partitioned/BBMgr_QmpPartitioned.h"

class BBMgr_SkipMPF_MLC : public BBMgr_QmpPartitioned {
public:
    using BBMgr_QmpPartitioned::BBMgr_QmpPartitioned;
    ~BBMgr_SkipMPF_MLC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;

    // An all-0xFF page of main plus spare bytes.
    uint8_t* m_blank_page = NewBlankPage(m_page_sz_bytes);

protected:
    const Rules& SchemeRules() const override { return kCodes64DutLine; }

private:
    static uint8_t* NewBlankPage(uint32_t bytes);
};
