// "Datalight FlashFX Pro 3.3": the image keeps its block numbers; the top
// blocks of the device are a reserved area whose good blocks replace each
// DUT's bad blocks below it, and two good blocks at its top are the current
// and the next header block. The dBBM5.00 bad-block table, with its CRC-32,
// goes into the main area of the first page(s) of the current header block,
// which otherwise holds image block I - 2. Base of the BCM5892 variant.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgrDatalight_v33 : public BadBlockMgr {
public:
    BBMgrDatalight_v33(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                       uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                       uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgrDatalight_v33() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;

    // Writes every DUT's table from its list and header blocks; answers false.
    virtual bool BMPBufferGenerate();

protected:
    // The logical block whose physical block is the current header block.
    uint32_t HeaderLogicalBlock() const { return m_image_blocks - 2; }
    // True for the pages of the header block that carry table bytes.
    bool IsTablePage(uint32_t block, uint32_t page) const;

    uint32_t m_TableBytes;
    uint8_t* m_Table[4];
    uint8_t* m_PageBuf[4];
    uint32_t m_ReservedAreaBlocks;
    uint32_t m_SerialNumber;
    uint32_t m_HeaderPhyBlock[4];
    uint32_t m_HeaderPhyBlockNext[4];

private:
    // The header pair and the replacements of DUT s; answers true when the
    // host said stop.
    bool PlaceDut(uint32_t s);
    // The highest block at or below from that is neither on DUT s's list nor
    // x or y (kNoBlock: none); -1 when there is none.
    int64_t FreeBlockAtOrBelow(uint32_t s, int64_t from, uint32_t x, uint32_t y) const;

    // Bytes the table buffers were allocated for; a later Initialize with a
    // larger table takes new ones.
    uint32_t m_TableAllocBytes;
};
