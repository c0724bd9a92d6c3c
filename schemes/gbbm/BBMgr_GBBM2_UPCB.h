// "Samsung GBBM2_UPCB": the GBBM v2 scheme for images that hold the PCB
// blocks' contents behind their UBA blocks. On large pages it lays its
// headers over the first two sectors of each PCB block's first page, and
// the two UPCB headers name each other. Read jobs cover the PCB blocks; the
// image may hold the LPCB's contents in its last block instead.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "schemes/gbbm/GbbmCore.h"
#include "schemes/gbbm/GbbmPcbPages.h"

class BBMgr_GBBM2_UPCB : public BadBlockMgr {
public:
    BBMgr_GBBM2_UPCB(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                     uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                     uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                     uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_GBBM2_UPCB() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    // With the LPCB in the image's last block, a read job stores the LPCB
    // there.
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;

    // Chooses the replacements and builds every socket's PCB page buffers;
    // 1 when the host answered a socket failure with stop.
    virtual int PCBBufferGenerate();
    virtual int CalculateReplacementBlks();
    // Image page p of image block b, wherever it lies in the image: from the
    // window when it holds the page, else copied from the host; 40 when the
    // image does not reach it.
    virtual void PageDataGetExtra(uint32_t b, uint32_t p, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info);

    static const char* const m_OS_startblk_str;    // "OS: Start block"
    static const char* const m_OS_numblks_str;     // "OS: Number of blocks"
    static const char* const m_LPCB_location_str;  // "LPCB location in image file"

private:
    void ReadLpcbLocation();

    GbbmCore m_gbbm;
    GbbmPcbPages m_pages;
    // 0: the LPCB's contents follow UPCB 2's in the image (logical block
    // m_image_blk_cnt + 2); 1: they are the image's last device block.
    uint32_t m_LPCB_Location = 0;
    uint8_t* m_extra_page = nullptr;  // image pages from outside the window
};
