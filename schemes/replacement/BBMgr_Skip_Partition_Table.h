// "Skip in Partitions with Table": the image in pairs of blocks, every
// physical pair with a bad block skipped, in two partitions mapped apart and
// a free area at the device top; eight table blocks at the start of the
// table partition list, per socket, the physical pairs the mapping chose,
// each changed sector with a fresh 13-byte BCH code. The table fields need
// pages of at least 4,096 + 128 bytes and a device of at least 3,776 blocks
// above the data start.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
public:
    BBMgr_Skip_Partition_Table(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                               uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                               uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                               uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_Skip_Partition_Table() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // One 4-byte table field: the low 16 bits of value, little-endian, then
    // two zero bytes.
    static void UpdateInfo(uint8_t* field, uint32_t value);

    uint32_t* m_block_map[4];
    uint8_t* m_page_buf[4];
    uint32_t m_dwDevPartitionSt[2];
    uint32_t m_dwDevPartitionLen[2];
    uint32_t m_data_start;
    uint32_t m_free_blocks;
    uint32_t m_avail_blocks[4];
    uint32_t m_bad_pair_blocks[4];
    uint32_t m_extra_pairs[4];

protected:
    // Maps socket s and checks that partition 1 fits; answers true when the
    // host said stop after the socket was failed.
    bool MapPairs(uint32_t s);
    // The table page of DUT d for table block l and page p, built in its
    // page buffer from the image page.
    void BuildTablePage(uint32_t d, uint32_t l, uint32_t p, const uint8_t* image);
};
