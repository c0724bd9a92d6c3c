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
    uint8_t* m_ex_header_data[4];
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

protected:
    BBMgr_MTK_WCTBase(const Variant& variant, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                      uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p,
                      uint8_t bus_width, uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                      uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);

    // Every record of DUT d back to 0xFF (where its buffer exists).
    void ClearRemapRecords(uint32_t d);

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
    void CheckUImage() const;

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

    const Variant& m_variant;
    uint32_t m_regions_allocated;    // entries of the m_BadBlksInRegion arrays
    uint32_t m_remap_blk_allocated;  // entries of m_logical_remap_blk
};
