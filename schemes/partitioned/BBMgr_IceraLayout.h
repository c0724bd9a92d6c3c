// The flash layout an ICERA boot ROM and its file system expect, shared by
// the two ICERA schemes: from block 0 up, HC header copies (untranslated),
// BC boot-code copies of BB blocks each (skipping bad blocks from HC), a boot
// spare up to FS that is not programmed, and up to five file-system
// partitions, each skipping bad blocks from its own start. Every area has its
// own bad-block budget per socket.
//
// Each header copy block carries, per socket, a header page (page 0) with the
// physical starts of the boot copies and a bitmap page (page 1) of the
// socket's bad blocks; a code per slice protects both. The bitmap pages are
// read back as the device's bad-block table. The members differ only in that
// code.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_IceraLayout : public BadBlockMgr {
public:
    static constexpr uint32_t kPartitions = 5;

    BBMgr_IceraLayout(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                      uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                      uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                      uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_IceraLayout() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, uint16_t* pages[4]) override;
    int BB_TableGetNumPages() override;
    int BB_GetBadBlockInfo(uint8_t* info) override;

    // The first present partition (index order) whose data blocks hold block;
    // -1 if none.
    int32_t FindFSPartition(uint32_t block) const;

    static const char* const kSetHeaderCopies;
    static const char* const kSetMaxBBInHeader;
    static const char* const kSetBootCodeBlocks;
    static const char* const kSetBootCodeCopies;
    static const char* const kSetFSStart;
    static const char* const kSetPartitionStart[kPartitions];  // [0] unused: partition 1 starts at FS
    static const char* const kSetPartitionBlocks[kPartitions];

    // The header-copy pages as four slices of 528 bytes, each with its code
    // in spare bytes 8 + 16k onward.
    static constexpr uint32_t kSliceBytes = 528;
    static constexpr uint32_t kSlices = 4;
    static constexpr uint32_t CodeAt(uint32_t k) { return 2048 + 8 + 16 * k; }

protected:
    // The member's class name for its debug lines and its source file for its
    // error reports.
    virtual const char* ClassName() const = 0;
    virtual const char* SourceFile() const = 0;
    // Stores the four slice codes in a header or bitmap page (8-bit bus byte
    // layout, m_page_sz_bytes bytes).
    virtual void SliceCodesPlace(uint8_t* page) = 0;
    // Read-back of table page i from DUT d (byte layout): true when every
    // stored code is the one the page's bytes give. The page must come back
    // unchanged when they match. scratch holds ReadBackScratchBytes() bytes
    // (null for 0).
    virtual bool StoredCodesMatch(int i, uint32_t d, uint8_t* page, uint8_t* scratch) = 0;
    virtual uint32_t ReadBackScratchBytes() const { return 0; }

    // Four reserve-area values, for the reserve-area check only.
    uint32_t m_uba_start;
    uint32_t m_rba_start;
    uint32_t m_rba_size;
    uint32_t m_user_blocks;
    int32_t m_last_table_page;  // last table page read back without error; -1 none
    uint8_t* m_BadBlockInfo_p;  // m_dev_blocks bytes: bit d = read back as bad on DUT d
    uint32_t m_dwNumHeaderCpy;  // HC
    uint32_t m_dwMaxBBallowedWithinHeaderArea;
    uint32_t m_dwBootCodeBlocks;     // BB
    uint32_t m_dwBootCodeCopies;     // BC
    uint32_t m_dwImageFSStartBlock;  // FS
    uint32_t m_fs_start[kPartitions];
    uint32_t m_fs_data_blocks[kPartitions];
    uint32_t m_fs_bb_max[kPartitions];
    uint32_t m_boot_spare_blocks;
    uint8_t* m_header_page[4];
    uint8_t* m_bitmap_page[4];
    uint8_t* m_ecc_page[4];

private:
    bool PartitionPresent(uint32_t i) const;
    void PartitionsSet();
    void PageBuffersAllocate();
    void ReleaseBuffers();
    // Header page of copy c for DUT d over the image page, with the boot
    // copies' starts boot[j][d].
    void HeaderPageBuild(uint32_t d, uint32_t c, const uint8_t* image, const uint32_t boot[4][4]);
    void BitmapPageBuild(uint32_t d);
    void BitmapMerge(uint32_t d, const uint8_t* page);
    bool Listed(uint32_t d, uint32_t block) const;
    uint32_t ListedWithin(uint32_t d, uint64_t first, uint64_t end) const;
};
