// "Samsung GBBM2": the GBBM v2 scheme. Three PCB blocks per socket (UPCB 1,
// UPCB 2 and the LPCB), one header page and one map sector per PCB block,
// image pages as they stand in the image. Its large-page layout is known
// for 2048-byte pages of a 16-bit device only; on 2048 main words (this
// device) every PCB page raises 552.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "schemes/gbbm/GbbmCore.h"
#include "schemes/gbbm/GbbmPcbPages.h"

class BBMgr_GBBM2 : public BadBlockMgr {
public:
    BBMgr_GBBM2(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_GBBM2() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;

    // Chooses the replacements and builds every socket's PCB page buffers;
    // 1 when the host answered a socket failure with stop.
    virtual int PCBBufferGenerate();
    virtual int CalculateReplacementBlks();

    static const char* const m_OS_startblk_str;  // "OS: Start block"
    static const char* const m_OS_numblks_str;   // "OS: Number of blocks"

private:
    GbbmCore m_gbbm;
    GbbmPcbPages m_pages;
};
