// "BBM ICERA 4bit ECC": the ICERA layout with the 4-bit BCH parity of the
// boot ROM's later revision per slice of the header-copy pages.
#pragma once
#include "schemes/partitioned/BBMgr_IceraLayout.h"

class BBMgr_ICERA_4bitECC : public BBMgr_IceraLayout {
public:
    using BBMgr_IceraLayout::BBMgr_IceraLayout;
    ~BBMgr_ICERA_4bitECC() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // Codes slices 0 .. 3 of page (8-bit bus byte layout) in place.
    static void Calculate4bitECC(uint8_t* page);

protected:
    const char* ClassName() const override;
    const char* SourceFile() const override;
    void SliceCodesPlace(uint8_t* page) override;
    bool StoredCodesMatch(int i, uint32_t d, uint8_t* page, uint8_t* scratch) override;
    uint32_t ReadBackScratchBytes() const override;
};
