// "Multiple Partition Uboot": the generic partitions plus the boot loader's
// bad-block table in the last two blocks of every device, at identity: page 0
// of block N - 1 holds the socket's "Bbt0" table, page 0 of block N - 2 its
// "1tbB" mirror, each sector under the i.MX controller's Reed-Solomon code and
// laid out as the controller interleaves a page (four times 512 data and 16
// spare bytes); the other pages of both blocks are programmed erased. The
// scheme finds bad blocks by its own page check and fails every socket with a
// bad block among the last four blocks.
#pragma once
#include "schemes/partitioned/BBMgr_GenericMPF.h"

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
public:
    // Builds the blank page, the four table pages and the page-check arrays;
    // 553 "Not Enough Available memory." when one cannot be allocated.
    BBMgr_MPF_Uboot(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                    uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                    uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                    uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_MPF_Uboot() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // The generic partitions, then the two table blocks into the program
    // selection. A used partition must end below N - 2 (553 "Invalid setting
    // for \"QMP Partition %d End\""): its data would otherwise skip onto the
    // table blocks or have N - 2 and N - 1 served as tables instead of data.
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    using BBMgr_GenericMPF::BlockNumTranslate;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    // The generic maps, then every DUT with a listed bad block among the last
    // four blocks fails (operation 7); answers true when the base check or a
    // report got a stop from the host.
    bool BadBlocksReadNotify() override;

    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int j, int block, int& page, uint16_t* expect, uint16_t* mask) override;
    uint16_t BB_MarkAnalyzePageResult(int j, int block, uint16_t* result) override;
    int BB_MarkGetNumPages(int block) override;
    int BB_GetBadBlockInfo(uint8_t* info) override;

    virtual void GetBlankPage(DATA_MODE_E& mode, uint8_t* ptr[4]);
    // Type 1: the main table ("Bbt0"), 2: the mirror ("1tbB").
    virtual void GetBBTable(uint32_t type, DATA_MODE_E& mode, uint8_t* ptr[4]);
    // The page as composed: main area, then spare area.
    virtual void GenerateBBTable(uint32_t type, uint8_t* buf, const BadBlkTable* list, uint32_t count);
    virtual void InsertECCInPage(uint8_t* page);
    virtual void PopulateSubPageBuffer(uint32_t i, const uint8_t* page, uint8_t* sector);
    virtual void CopyECCToPageBuffer(uint32_t i, uint8_t* page, const uint8_t* ecc);
    // Composed to programmed: sector i's 512 main bytes, then its 16 spare
    // bytes, at 528 i.
    virtual void RearrangePageBuffer(uint8_t* page);

    uint8_t* m_blank_page = nullptr;
    uint8_t** m_table_page = nullptr;
    uint16_t* m_mark_expect = nullptr;
    uint16_t* m_mark_mask = nullptr;
    uint8_t* m_BadBlockInfo_p = nullptr;  // per block: bit d set = found bad on DUT d

private:
    void Release();
    // Sectors of 512 main and 16 spare bytes that the page holds.
    uint32_t Sectors() const;
    uint8_t* m_spare_aside = nullptr;
};
