// "FlashFX Pro 3.0 with MarvelECC": the FlashFX 3.0 reserved area and header
// pages for targets whose Marvell NAND controller checks every 512-byte
// sector with the Monahans six-byte ECC, which each header page therefore
// carries in its spare area. The map is laid out from the device top down:
// the header pair at the first two good blocks met, the replacements below it.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgrDatalight_v3MVECC : public BadBlockMgr {
public:
    BBMgrDatalight_v3MVECC(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                           uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                           uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                           uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgrDatalight_v3MVECC() override;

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
    int HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;

    // Builds every DUT's block map, replacements and both header pages with
    // their sector ECC; answers true when the host answered a failure report
    // with stop. A DUT whose list breaks the reserved area's limits, or whose
    // layout would reach below the reserved area, is failed and gets no map:
    // its blocks stay where they are and it is given no header page.
    virtual bool BMPBufferGenerate();

    // Odd (mode 1) or even parity in bit `bit` of the field; a bit outside
    // the field raises 553.
    void InsertParityBit(uint16_t& field, int mode, uint32_t bit);
    void InsertParityBit(uint32_t& field, int mode, uint32_t bit);
    // The six check bytes of a 512-byte sector (bbm/ecc/MonahansEcc.h).
    void ECC_Monahans_6BYTE(const uint8_t* data, uint8_t* ecc, uint8_t word_size) const;

protected:
    uint32_t m_ReservedAreaStart;
    uint32_t m_ReservedAreaBlocks;
    uint32_t m_UserAreaStart;
    uint32_t m_HeaderLogicalBlock;
    uint32_t m_PageBufBytes;
    uint8_t* m_HeaderPage[4][2];
    uint8_t* m_FFPage;
    uint16_t* m_SpecialBBmark;
    uint32_t m_HeaderBlock[4];
    uint32_t m_TopBlock;

private:
    void WriteSectorEcc(uint8_t* page) const;
};
