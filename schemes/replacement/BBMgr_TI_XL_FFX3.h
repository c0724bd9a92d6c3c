// "TI X-Loader and FFX3.0": two boot images (the X-Loader and a second boot
// image) at fixed block ranges at the bottom of the device, each programmed
// with its bad blocks skipped and the rest of its range left as padding,
// followed by a file-system area that the FlashFX 3.0 flash manager keeps:
// its bad blocks replaced from a reserved area at the device top, laid out
// from the top down, with two header pages that describe the file-system
// area alone.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_TI_XL_FFX3 : public BadBlockMgr {
public:
    BBMgr_TI_XL_FFX3(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                     uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                     uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                     uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_TI_XL_FFX3() override;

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

    // Builds every DUT's file-system map, replacements and both header
    // pages; answers true when the host answered a failure report with stop.
    // A DUT failed here or by the padding checks gets no map: its blocks stay
    // where they are and it is given no header page.
    virtual bool BMPBufferGenerate();

    // Each DUT's physical block of every logical block below the file-system
    // area; a DUT failed by the padding checks keeps its block numbers.
    void MapBlocks();
    // Odd (mode 1) or even parity in bit `bit` of the field; a bit outside
    // the field raises 553.
    void InsertParityBit(uint16_t& field, int mode, uint32_t bit);
    void InsertParityBit(uint32_t& field, int mode, uint32_t bit);

    // The optional settings of the three start blocks (S1, S2, SF) and the
    // two code sizes (N1, N2), named as the host carries them.
    static const char* const kSetImage1Start;
    static const char* const kSetImage2Start;
    static const char* const kSetFSStart;
    static const char* const kSetImage1Blocks;
    static const char* const kSetImage2Blocks;

protected:
    uint32_t m_ReservedAreaStart;
    uint32_t m_ReservedAreaBlocks;
    uint32_t m_UserAreaStart;
    uint32_t m_HeaderLogicalBlock;
    uint32_t* m_BlockMap[4];
    uint32_t m_Image1Padding;
    uint32_t m_Image2Padding;
    uint32_t m_Image1Start;
    uint32_t m_Image2Start;
    uint32_t m_FSStart;
    uint32_t m_Image1Blocks;
    uint32_t m_Image2Blocks;
    uint32_t m_PageBufBytes;
    uint8_t* m_HeaderPage[4][2];
    uint8_t* m_FFPage;
    uint32_t m_TopBlock;
    uint32_t m_HeaderBlock[4];
    // DUTs (bit d) failed by the padding checks at this power-up.
    uint32_t m_PaddingFailed;

private:
    void ReadPartitions();
    uint32_t BootBlock(uint32_t dut, uint32_t logical) const;
};
