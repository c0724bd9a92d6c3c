// The MTK file-transfer layout that "MTK File Trans format" and "MTK NAND
// FDM 4.5" write: up to 16 partitions from host settings, the code
// partitions in front of the first one with CodeFlag 0 (the FS partition)
// placed with bad blocks skipped from block 0, the FS partition in regions
// of 256 blocks with a pattern block each, and the boot page, partition list
// page, next-block lists and pattern pages patched per DUT with its physical
// block numbers and a rebuilt spare area.
//
// Image layout (F = m_FS_Start, N = m_logical_blk_num, R = m_region_num):
// logical blocks 0 .. F-1 code partitions and gaps; F .. F+N-1 FS blocks;
// F+N .. F+N+R-1 the pattern blocks of regions 0 .. R-1; F+N+R the FS block
// table (N little-endian u32, not programmed).
#pragma once
#include <cstdint>
#include <cstring>

#include "schemes/mtk/MtkLayout.h"
#include "schemes/partitioned/BBMgr_Qualcomm.h"

class BBMgr_MTK_FileTrans : public BBMgr_Qualcomm {
public:
    static constexpr uint32_t kPartitions = 16;

    // What the two schemes do differently, as data.
    struct Variant {
        const char* file;       // the scheme's source file, for raised errors
        const char* flag_name;  // per-partition flag setting: "MFlag" or "MRFlag"
        bool max_blocks;        // reads "Max blocks"; then the FS partition's Max blocks is N, else its MFlag
        uint32_t count_bytes;   // the list pages' partition count: u16 or u32 at byte 160
        bool resb;              // flag 2 tags a list slot RESB
        bool trace;             // debug lines of Initialize, the mapping and the pattern pages
    };

    ~BBMgr_MTK_FileTrans() override;

    // Settings, checks of the layout against the device, buffers and the
    // program selection: the code partitions' first blocks and the pattern
    // blocks on, the gap before the FS partition and all blocks after the FS
    // block table off.
    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    // An unmapped block goes to the last device block (it is out of the
    // program selection, or its page data is withheld).
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    // Checks the FS area of every DUT, then builds the four block maps.
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;

protected:
    BBMgr_MTK_FileTrans(const Variant& variant, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                        uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p,
                        uint8_t bus_width, uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                        uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);

    // Initialize in two halves around a scheme's own settings.
    void ReadPartitionSettings();
    void FinishInitialize();

    // The FOTA variant's code area by partition number (1-based): partitions
    // 3 .. h-1 go with 1 and 2 into one skip run, h .. e-1 each onto a
    // reserved range after the one before.
    void FotaRuns(uint32_t& h, uint32_t& e) const;

    uint32_t MapEntry(uint32_t d, uint64_t logical) const { return mtk::MapEntry(m_blk_map[d], m_dev_blocks, logical); }
    // The list page slots of partitions first_index .. first_index + 9
    // (0-based) and their count, m_Codepart_num - first_index.
    void PatchListPage(uint8_t* page, uint32_t d, uint32_t first_index) const;
    // The version-1 or, with m_spare_v2, version-2 spare of a patched page.
    void RebuildSpare(uint8_t* page, bool pattern, uint32_t value) const;
    // Copies the image page into each DUT's page buffer, patch(d, buffer)
    // patches it, and the buffers go out per DUT. A DUT on which the block
    // has no physical block gets no page.
    template <class Patch>
    void ServePatched(uint32_t block, DATA_MODE_E& mode, uint8_t* ptr[4], Patch patch) {
        const uint8_t* image = ptr[0];
        mode = DATA_MODE_PER_DUT;
        for (uint32_t d = 0; d < 4; ++d) {
            ptr[d] = nullptr;
            if (MapEntry(d, block) >= m_dev_blocks) continue;
            std::memcpy(m_page_buf[d], image, m_page_sz_bytes);
            patch(d, m_page_buf[d]);
            ptr[d] = m_page_buf[d];
        }
    }

    uint32_t m_part_start[kPartitions];
    uint32_t m_part_size[kPartitions];
    uint32_t m_part_codeflag[kPartitions];
    uint32_t m_part_mflag[kPartitions];
    uint32_t m_part_maxblk[kPartitions];  // "Max blocks"; 0 where the scheme has none
    uint32_t* m_blk_map[4];
    uint8_t* m_page_buf[4];
    uint32_t m_Codepart_num;
    uint32_t m_FS_Start;
    uint32_t m_region_num;
    uint32_t m_logical_blk_num;
    uint32_t* m_BadBlksInRegion[4];
    bool m_fs_present;
    // FDM 4.5 with "Feature set" bit 0 clear: code partitions on reserved
    // ranges and the FOTA super block in place of the partition list page.
    bool m_fota;
    bool m_spare_v2;  // FDM 4.5 "Version" 2

private:
    [[noreturn]] void RaiseSetting(uint16_t line, uint32_t partition_index, const char* what) const;
    void CheckLayout() const;
    void AllocateBuffers();
    void SelectBlocks();
    bool MapBlocks();
    void PlaceCodeArea(uint32_t d);
    bool CodeAreaOverlaps(uint32_t d);
    int NextBlockListPartition(uint32_t block) const;

    const Variant& m_variant;
    uint32_t m_fs_index;           // the first partition with CodeFlag 0; kPartitions when none
    uint32_t m_regions_allocated;  // entries of the m_BadBlksInRegion arrays
};
