// "BBM ICERA": the ICERA layout with the boot ROM's 16-bit code per slice of
// the header-copy pages.
#pragma once
#include "schemes/partitioned/BBMgr_IceraLayout.h"

class BBMgr_ICERA : public BBMgr_IceraLayout {
public:
    using BBMgr_IceraLayout::BBMgr_IceraLayout;
    ~BBMgr_ICERA() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    const char* ClassName() const override;
    const char* SourceFile() const override;
    void SliceCodesPlace(uint8_t* page) override;
    bool StoredCodesMatch(int i, uint32_t d, uint8_t* page, uint8_t* scratch) override;
};
