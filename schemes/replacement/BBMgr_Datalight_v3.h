// "Datalight FlashFX Pro 3.0": the image from block 0, a reserved area at the
// device top whose good blocks replace each DUT's bad user-area blocks, and
// two header pages with the reserved area's block map in two adjacent good
// blocks near the top, delivered as the two logical blocks after the image.
// Base class of the FlashFX 4.1 schemes; a 4.1 child scheme runs it over a
// region of a device, so every block number here is relative to the record.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgrDatalight_v3 : public BadBlockMgr {
public:
    BBMgrDatalight_v3(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                      uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                      uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                      uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgrDatalight_v3() override;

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

    // Builds every DUT's block map, replacements and both header pages;
    // answers true when the host answered a failure report with stop. A DUT
    // that cannot hold the reserved area's layout is failed and gets no map:
    // its blocks translate to themselves, its header blocks to kNoBlock (it
    // is given no header page) and its header pages stay all 0xFF.
    virtual bool BMPBufferGenerate();
    // Builds DUT dut's map into map and assigns the replacements; answers the
    // upper header block, or kNoBlock (nothing replaced) when the reserved
    // area has no two adjacent free blocks for the header pair. fromTop
    // false starts the replacements two blocks below the header pair.
    virtual uint32_t BlockMapGenerate(int dut, uint32_t* map, bool fromTop);

    // Odd (mode 1) or even parity in bit `bit` of the field; a bit outside
    // the field raises 553.
    void InsertParityBit(uint16_t& field, int mode, uint32_t bit);
    void InsertParityBit(uint32_t& field, int mode, uint32_t bit);
    // The FlashFX 4.1 software ECC of n bytes.
    uint32_t DclEccGenerate(const uint8_t* data, uint32_t n) const;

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
};
