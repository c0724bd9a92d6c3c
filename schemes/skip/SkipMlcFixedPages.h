// Skip schemes for MLC devices whose targets keep fixed pages of logical
// block 0 for themselves: those pages are never programmed on any socket and
// stay erased. The layout is that of "Skip Bad Blocks"; reads see every page.
// One class body serves several identifiers; the record holds what each has
// of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "ose.h"

struct MlcFixedPagesRecord {
    const char* class_name;  // in the destructor's debug line
    const char* file;
    const uint8_t* pages;  // pages of logical block 0 left erased
    size_t page_count;
};

// The pages of "Skip bad blocks MLC2" and of the schemes that copy it. Pages
// 126 and 127 exist only on devices of 128 pages per block.
constexpr uint8_t kMlc2ReservedPages[] = {4, 5, 6, 7, 8, 9, 126, 127};

template <const MlcFixedPagesRecord& R>
class SkipMlcFixedPages : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~SkipMlcFixedPages() override { dbgprintf("%s: dtor\n", R.class_name); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<SkipMlcFixedPages>(p); }

    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override { return SkipBlocksProgGet(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
        mode = DATA_MODE_COMMON;
        if (block != 0) return;
        for (size_t i = 0; i < R.page_count; ++i)
            if (R.pages[i] == page)
                for (int d = 0; d < 4; ++d) ptr[d] = nullptr;
    }
    // Operation 40.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) {
        GoodBlockWalkInDevice(logical, phys, start, __LINE__, R.file);
    }
};
