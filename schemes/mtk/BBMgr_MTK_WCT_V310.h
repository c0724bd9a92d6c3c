// "MTK WCT/SE2/CS5 Style V310": the whole layout comes from the IM file at
// the start of the image (its ranges, code images, file-system images and a
// control list of physical blocks). Per socket the dummy block goes to the
// device's last good block, the boot ranges and code images take the blocks
// the control list names, and the FS regions take their blocks from their
// own entry lists, with bad data blocks replaced inside their group and the
// replacement patched into a copy of the region's mapping table. Every page
// goes to the device in the controller's 528-byte sector format; the pages
// that carry this socket's layout get the sector BCH code anew.
//
// The IM file and every value of the generated pages are little-endian; on a
// 16-bit device the image holds them in bus words, so the two bytes of each
// 16-bit word are exchanged.
#pragma once
#include <cstdint>

#include "schemes/partitioned/BBMgr_Qualcomm.h"

class BBMgr_MTK_WCT_V310 : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    ~BBMgr_MTK_WCT_V310() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // A range or image record of the IM file.
    struct tImage {
        uint32_t start;
        uint32_t blocks;
        uint32_t flags;
        uint32_t reserve;  // bad blocks allowed inside, and the size the next area starts behind; 0: none
    };
    struct tCtrlInfo {
        uint32_t size;
        uint32_t* phyBlkIdx;
    };
    // Per socket and range or code image: pages counted as cursor x pages per block.
    struct tRemap {
        uint32_t start_page;
        uint32_t end_page;
        uint32_t last_page;
    };

    // Image flags.
    static constexpr uint32_t kFlagMapTable = 0x01;
    static constexpr uint32_t kFlagFirstFs = 0x04;
    static constexpr uint32_t kFlagUImage = 0x10;
    static constexpr uint32_t kFlagMapFromPage1 = 0x20;
    static constexpr uint32_t kFlagFirstBlockLast = 0x40;
    static constexpr uint32_t kFlagBImage = 0x80;

    static constexpr uint32_t kHeaderBytes = 48;
    static constexpr uint32_t kRecordBytes = 16;
    static constexpr uint32_t kMaxGroups = 8;
    // The group counters of a region's mapping table lie in its last 16 bytes.
    static constexpr uint32_t kCounterBytes = 16;

    static uint16_t GOOD_BI[2];
    static const uint32_t BI_OFFSET[2];
    static const char REMARK_PATTERN[15];

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override;
    int BB_MarkQueryPage(int j, int block, int& page, uint16_t* expect, uint16_t* mask) override;
    uint16_t BB_MarkAnalyzePageResult(int j, int block, uint16_t* result) override;
    int BB_MarkGetNumPages(int block) override;
    int BB_GetBadBlockInfo(uint8_t* info) override;

    // Image bytes from a plain image offset (spare bytes of every page
    // counted); dataOnly takes main bytes only, page by page. swapPairs
    // exchanges the bytes of each 16-bit word on a 16-bit device; the values
    // are then read little-endian where they are used.
    bool GetImageData(uint32_t offset, uint8_t* dst, uint32_t size, bool dataOnly, bool swapPairs);
    void InitCodeData(uint32_t count);
    void InitFSData(uint32_t count);

    // Per-socket steps of BadBlocksReadNotify; each answers nonzero to go on.
    int MakeLastGoodBlockTable(uint32_t s, uint32_t* map);
    int MakeBootRemapTable(uint32_t s, uint32_t* map);
    int MakeCodeRemapTable(uint32_t s, uint32_t* map);
    int MakeFSRemapTable(uint32_t s, uint32_t* map);
    bool BadBlockOverNum(uint32_t s, const tImage& record);

    // Patches of m_copy_page for socket s.
    void MakeBRLYTPage(uint32_t s);
    void MakeCBRPage(uint32_t s);
    void MakeListPage(uint32_t s);
    void MakeSpacePage(uint32_t s);
    // 0 when the page carries entries and was written.
    int MakeMappingTablePage(uint32_t s, const tImage& image, uint32_t page);
    void ConvertFormat(unsigned char* dst, unsigned char* src);
    static void make_ecc_512_4bit_v31(unsigned char* sector);

    uint8_t* m_bi_state[2] = {nullptr, nullptr};
    bool m_bi_failed = false;
    char* m_remark_pattern = nullptr;
    uint32_t* m_blk_map[4] = {};
    uint32_t* m_blk_index[4] = {};
    uint8_t* m_blk_used[4] = {};
    uint8_t* m_page_buf[4] = {};
    uint8_t* m_copy_page = nullptr;
    uint32_t m_im_header[12] = {};
    uint32_t m_range_cnt = 0;
    uint32_t m_image_cnt = 0;
    tImage* m_range_tbl = nullptr;
    tImage* m_image_tbl = nullptr;
    tImage* m_first_fs_image = nullptr;
    uint32_t m_codeImageCnt = 0;
    uint32_t m_fsImageCnt = 0;
    int32_t m_uimage_idx = -1;
    tCtrlInfo m_ctrlInfo = {0, nullptr};
    tRemap* m_boot_remap[4] = {};
    tRemap* m_code_remap[4] = {};
    uint32_t m_boot_next_page[4] = {};
    uint32_t m_boot_end_page[4] = {};
    uint32_t m_code_prev_blk[4] = {};
    uint32_t m_code_start_blk[4] = {};
    uint32_t m_code_end_blk[4] = {};
    // FS regions of all FS images in image order: region r's header words,
    // its first block, its entry list; m_fs_region_cnt per FS image.
    uint32_t m_fs_regions = 0;
    uint32_t* m_fs_region_cnt = nullptr;
    uint32_t (*m_fs_region_hdr)[12] = nullptr;
    uint32_t* m_fs_region_first = nullptr;
    uint32_t** m_fs_region_entries = nullptr;
    // Per socket and region: the region's mapping table as the image holds it
    // (whole pages of main plus spare bytes), with this socket's replacements.
    uint8_t** m_fs_map_buf[4] = {};
    uint32_t* m_fs_map_len[4] = {};

private:
    // The FS image and region whose mapping-table blocks hold a logical block.
    struct FsLookup {
        uint32_t disk;
        uint32_t region;
        bool found;
    };
    FsLookup LookupFsRegion(uint32_t block) const;

    void* Alloc(uint32_t bytes, int fill);
    void Free(void* p);
    void FreeAll();
    [[noreturn]] void ImFileError(uint16_t line) const;
    uint32_t PageBytes() const { return m_page_sz_bytes; }
    uint32_t BlockBytes() const { return m_pages_per_blk * m_page_sz_bytes; }
    uint64_t ImageLimit() const;
    // The plain image offset behind size main bytes read from offset.
    uint64_t DataEnd(uint64_t offset, uint64_t size) const;
    void ReadWords(uint32_t offset, uint32_t* out, uint32_t words, bool dataOnly);
    void ReadRecords(uint32_t offset, uint32_t count, tImage*& table);
    void CheckRecords(const tImage* table, uint32_t count) const;
    bool Is16() const { return m_dev_bus_width == 16; }
    // A u32 of a generated page and a u16 of an FS mapping table, in the
    // form the image holds values.
    void PutValue(uint8_t* page, uint32_t at, uint32_t value) const;
    uint32_t GetValue(const uint8_t* page, uint32_t at) const;
    void PutTable16(uint8_t* table, uint32_t at, uint32_t value) const;
    uint8_t* FsTableByte(uint8_t* table, uint32_t b) const;
    bool FailSocket(uint32_t s);
    uint32_t MapTableBlocks(const uint32_t* h) const;
    uint32_t MapTablePages(const uint32_t* h) const;
    bool LastIsBImage() const;
    void BuildSectors(uint8_t* dst, uint8_t* src, bool ecc);
};
