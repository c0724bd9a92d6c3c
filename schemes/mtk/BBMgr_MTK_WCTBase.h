// The MTK WCT/SE2/CS5 layout that "MTK WCT/SE2/CS5 Style" and its V306
// revision write: numbered code partitions from host settings and a file
// system (FS) area behind them. By layout mode ("Feature set" bits 0-1) the
// code partitions are one skip run from physical block 0 (mode 3), a skip
// run followed by partitions on reserved ranges (mode 2), or the same with
// five good blocks left between partitions 2 and 3 (mode 1, where the FS
// area starts at the first partition with attribute 0x04). The FS area is
// cut into 256-block regions with a pattern block each (FDM4), or laid out by
// the region headers and physical-block tables that the image carries
// (FDM5, "FMD Version" 0x500), with bad table blocks replaced from the
// region's reserved entries and each replacement kept in a remap record.
//
// Image addressing: a plain image offset counts every page's spare bytes; a
// data address counts main bytes only. The image's tables are little-endian
// u32; on a 16-bit device the image holds them in bus words, so the two
// bytes of each 16-bit word are exchanged before a value is taken.
//
// Generated pages (the boot page, next-block lists, the FOTA super block,
// the partition list page, the ex-header pages, FDM4 pattern pages and FDM5
// mapping-table pages) are built per DUT from the image page with the DUT's
// block numbers and a rebuilt spare area; on a 16-bit device they are built
// between two exchanges of each word's bytes, so that their fields are laid
// out as the target reads them.
#pragma once
#include <cstdint>

#include "schemes/mtk/MtkLayout.h"
#include "schemes/partitioned/BBMgr_Qualcomm.h"

class BBMgr_MTK_WCTBase : public BBMgr_Qualcomm {
public:
    static constexpr uint32_t kPartitions = 16;
    static constexpr uint32_t kFdm5 = 0x500;  // "FMD Version" of the FDM5 layout
    static constexpr uint32_t kNotPresent = 0xFFFFFFFFu;

    // Partition attribute bits.
    static constexpr uint32_t kAttrNextBlockList = 0x01;
    static constexpr uint32_t kAttrResb = 0x02;
    static constexpr uint32_t kAttrFsStart = 0x04;  // layout mode 1: the FS area starts here
    static constexpr uint32_t kAttrListBlock = 0x08;
    static constexpr uint32_t kAttrUImage = 0x10;
    static constexpr uint32_t kAttrListFromPage1 = 0x20;
    static constexpr uint32_t kExHeaderBytes = 128;

    // Layout modes ("Feature set" & 3).
    static constexpr uint32_t kModeExHeader = 1;
    static constexpr uint32_t kModeFota = 2;
    static constexpr uint32_t kModeListOnly = 3;

    // Good blocks that layout mode 1 leaves in front of partition 3.
    static constexpr uint32_t kGapBeforePartition3 = 5;

    // Per FS region (FDM5): the logical block of its mapping-table block and
    // the bytes of its mapping table.
    struct LogicalRemapBlk {
        uint32_t log_blk_num;
        uint32_t mapping_table_size;
    };

    // One remap record (FDM5): region number, 0xFF, u16 data block index,
    // group, 0xFF, u16 next count, u16 reserved number (u16 little-endian).
    static constexpr uint32_t kRecordBytes = 10;

    // What the two schemes do differently, as data.
    struct Variant {
        const char* file;  // the scheme's source file, for raised errors
        // Layout mode 1 without an attribute-0x04 partition: all partitions
        // are code partitions (else none is).
        bool mode1_all_code;
        // The header-block and FDM4 pattern-block selection changes are
        // applied at once (else only with the code partitions and once more
        // at the end of Initialize).
        bool apply_at_once;
        // FDM5: code partitions from 1 on with this attribute have their block
        // order rotated by one after placement (0: none).
        uint32_t rotate_attribute;
        // Layout mode 1: the attribute of a B-Image (0: none). Only the last
        // code partition may carry it; with it, a U-Image may stand in front
        // (m_uimage_index), and the list and space pages describe the B-Image
        // in place of a last U-Image.
        uint32_t b_image_attribute;
        // Layout mode 1: any of these attributes gives a partition a
        // next-block list.
        uint32_t mode1_list_attributes;
    };

    ~BBMgr_MTK_WCTBase() override;

    // Settings, checks of the layout against the device, buffers and the
    // program selection: header blocks out, FDM4 pattern blocks in and the
    // tail behind them out, FDM5 region header blocks out and mapping-table
    // blocks in, code partition starts in and the gaps behind them out.
    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    // An unmapped block goes to the last device block.
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    // Checks the FS area of every DUT, then builds the four block maps.
    bool BadBlocksReadNotify() override;

    bool FMD4MapBlocks();
    // The FDM5 region walk of Initialize: counts the regions, selects their
    // mapping-table blocks and fills m_logical_remap_blk.
    void MakeFSData();
    bool FMD5MapBlocks();
    // FDM4 FS map table entry j: the u32 at plain image offset base + 4j.
    uint32_t GetPhyBlkForFS(uint32_t base, uint32_t j) const;
    // FDM5 code block table entry k (data address m_map_table_offset + 4 +
    // 4k); kNoBlock past the image.
    uint32_t GetBlkDataInFile(uint32_t k) const;
    // Patches the replacements of region's data blocks into page page_num of
    // its mapping table (main bytes, as the target reads them).
    void MakeMappingTablePage(uint8_t* page, int s, int page_num, uint8_t region) const;

    // The page DUT d receives: the image's, or a page generated for it.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    // The 128 bytes of image block m_ex_header0 at data address m_ex_addr
    // (those past page q's main area from the start of page q + 1's), in the
    // target's byte order.
    void GetExtBlkData(uint8_t* dst);
    // DUT s's partition-1 blocks into a 128-byte ex-header: bytes 32 + 4i
    // for the first ten blocks, 72-75 the last one.
    void PatchExHeader(uint8_t* header, uint32_t s) const;
    // The FOTA super block's space page and the partition list page (main bytes).
    void MakeSpacePage(uint8_t* page, int s) const;
    void MakeListPage(uint8_t* page, int s) const;
    // The two spare layouts of generated pages (ECC Version 2: _Ver2).
    void SetSpareAreaValues(const uint8_t* data, uint8_t* spare, bool pattern, int value) const;
    void SetSpareAreaValues_Ver2(const uint8_t* data, uint8_t* spare, bool pattern, int value) const;

    uint32_t LayoutMode() const { return m_Feature & 3; }
    bool Fdm5() const { return m_fmd_version == kFdm5; }

    uint32_t m_dwPartitionStartBlock[kPartitions];
    uint32_t m_dwPartitionSize[kPartitions];
    uint32_t m_dwPartitionAttribute[kPartitions];
    uint32_t m_dwPartitionMaxblocks[kPartitions];
    uint32_t m_ecc_version;
    uint32_t m_fmd_version;
    uint32_t m_Feature;
    uint32_t m_num_code_partitions;
    uint32_t m_num_fs_partitions;
    uint32_t m_map_table_offset;
    uint32_t* m_dwBlockMap[4];
    uint32_t* m_remap_index[4];
    uint8_t* m_page_buf[4];
    uint8_t* m_pattern_data;
    uint32_t m_FS_Start_L;
    uint32_t m_FS_Start_P;
    uint32_t m_FS_Blocks_P;
    uint16_t m_region_num;
    uint32_t m_logical_blk_num;
    uint32_t* m_BadBlksInRegion[4];
    uint8_t m_fs_present;
    uint16_t m_ex_header0;
    uint16_t m_ex_header1;
    uint32_t m_ex_addr;
    uint8_t* m_remap_records[4];
    LogicalRemapBlk* m_logical_remap_blk;
    // The U-Image partition in front of a B-Image (layout mode 1); -1: none.
    int m_uimage_index;

protected:
    BBMgr_MTK_WCTBase(const Variant& variant, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                      uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p,
                      uint8_t bus_width, uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                      uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);

    // Every record of DUT d back to 0xFF (where its buffer exists).
    void ClearRemapRecords(uint32_t d);

    // Where the ex-header lies in a page of an ex-header block: its bytes
    // [from, from + bytes) at page byte at.
    struct ExHeaderPart {
        uint32_t at;
        uint32_t from;
        uint32_t bytes;
    };
    // Page q (m_ex_addr / main bytes) holds the ex-header from o (m_ex_addr
    // mod main bytes) up to the end of its main area, page q + 1 the rest
    // from 0; page q + 1 is named when the ex-header reaches the end of page
    // q's main area, even with no byte left for it. False for other pages.
    bool ExHeaderPartOf(uint32_t page, ExHeaderPart& part) const;

    // What the schemes do differently with the ex-header.
    // The 128 bytes whose words DUT d's boot page records are XORed with.
    virtual const uint8_t* ExHeaderOf(uint32_t d) = 0;
    // Whether the page of this part is generated.
    virtual bool ExHeaderPartGenerated(const ExHeaderPart& part) const = 0;
    // Writes DUT d's ex-header part into the page (main bytes).
    virtual void PatchExHeaderPart(uint32_t d, const ExHeaderPart& part, uint8_t* page) = 0;

private:
    // One FS region as its header (the first 48 bytes of its first block)
    // describes it, with where the walk found it.
    struct Region {
        uint32_t first;        // H: logical block of the header
        uint32_t number;       // position in walk order over all FS partitions
        bool first_partition;  // in the first FS partition
        uint32_t HeaderBlkNum;
        uint32_t GroupNum;
        uint32_t PhysicalBlkNum;
        uint32_t DataBlknum;
        uint32_t RvdBlkStartAddr;
        uint32_t mapping_table_size;
        uint32_t MappingBlock() const { return first + HeaderBlkNum; }
    };
    // Region table entry i of region r: bits 8-31 a physical block, 0-7 a group.
    uint32_t RegionEntry(const Region& r, uint32_t i) const;

    [[noreturn]] void RaiseSetting(uint16_t line, const char* name) const;
    [[noreturn]] void RaisePartition(uint16_t line, uint32_t index) const;
    void ReadSettings();
    void CheckLayout() const;
    void AllocateBuffers();
    void AllocateFsBuffers();
    void SelectBlocks();
    // Layout mode 1: a U-Image (and a B-Image) only as the last code
    // partition, or a U-Image in front of a last B-Image.
    void CheckImageKinds();

    // ---- image access ----
    bool ImageWord(uint64_t offset, uint32_t& value) const;
    bool CodeTableEntry(uint64_t k, uint32_t& value) const;

    // ---- placement ----
    bool IsBad(uint32_t d, uint32_t block) const;
    // Logical blocks [first, end) take the good blocks from index on
    // (first takes the index-th); kNoBlock where that lies past the device.
    void PlaceFromZero(uint32_t d, uint32_t first, uint32_t end, uint32_t index);
    void PlaceReserved(uint32_t d, uint32_t k);
    void PlaceFdm4CodeArea(uint32_t d);
    bool CodeFitsDevice(uint32_t d, uint32_t& highest) const;
    // Posts format, whose one %d is DUT d's number, and fails the DUT; true
    // when the host said stop.
    bool FailWithDut(uint32_t d, const char* format);
    // "FS Image start after" with block, the DUT's block that conflicts with
    // the FS start (FDM4: its highest code block, at or past the start;
    // FDM5: a region's first data block, below it), and fails DUT d.
    bool FailFsStart(uint32_t d, uint32_t block);
    bool PlaceFdm5CodeArea(uint32_t d);
    bool PlaceFdm5Partition(uint32_t d, uint32_t k, uint64_t& idx);
    void RotatePartition(uint32_t d, uint32_t k);
    bool MapFdm5Region(uint32_t d, const Region& r, uint32_t& records);
    bool ReplaceDataBlock(uint32_t d, const Region& r, uint32_t j, uint32_t* rvd, uint32_t& block, uint32_t& records);
    bool FindMappingBlock(uint32_t d, const Region& r, const uint32_t* rvd);

    // ---- the FDM5 region walk ----
    uint32_t FsPartitionCount() const;
    void FsPartition(uint32_t n, uint32_t& start, uint32_t& size) const;
    // Calls each(region) for every region of every FS partition in walk
    // order; with check_entries also the region table entries are checked.
    // A header the image does not describe soundly raises 553.
    template <class Each>
    void WalkRegions(bool check_entries, Each each) const;
    Region ReadRegion(uint32_t first, uint32_t number, bool first_partition, uint64_t room, bool check_entries) const;

    // ---- generated pages ----
    enum class PageKind {
        kImage,
        kBoot,
        kNextBlockList,
        kFotaHeader,
        kSpace,
        kList,
        kExHeader,
        kPattern,
        kMappingTable
    };
    struct PageRule {
        PageKind kind;
        uint32_t index;      // next-block list: the partition; pattern and mapping-table pages: the region
        uint32_t list_page;  // next-block list: the page's number in the list
        ExHeaderPart part;
    };
    // The first rule that applies to a page: the boot page, then by layout
    // mode the pages of the code area or those of the FS area.
    PageRule RuleOf(uint32_t block, uint32_t page) const;
    PageRule CodeAreaRule(uint32_t block, uint32_t page) const;
    PageRule FsAreaRule(uint32_t block, uint32_t page) const;
    void BuildPage(const PageRule& rule, uint32_t d, uint32_t page, uint8_t* buf);
    // The map whose entries the generated pages carry: the code block table
    // indices with FDM5, the physical blocks with FDM4.
    const uint32_t* NamedMap(uint32_t d) const { return Fdm5() ? m_remap_index[d] : m_dwBlockMap[d]; }
    uint32_t Named(uint32_t d, uint64_t logical) const { return mtk::MapEntry(NamedMap(d), m_dev_blocks, logical); }
    // The last code partition as the B-Image, or with WCT's rule as a U-Image.
    bool LastIsSpecialImage() const;
    // The revision's U-Image in front of a B-Image, when it lies in [1, limit).
    bool UImageCounts(uint32_t limit) const;
    mtk::SpareFormat WctSpareFormat() const;
    void RebuildSpare(uint8_t* page, bool pattern, uint32_t value) const;

    const Variant& m_variant;
    uint32_t m_regions_allocated;    // entries of the m_BadBlksInRegion arrays
    uint32_t m_remap_blk_allocated;  // entries of m_logical_remap_blk
};
