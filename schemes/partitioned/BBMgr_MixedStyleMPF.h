// "Mixed style Multiple Partition": up to sixteen partitions in device
// blocks, each with its own bad-block handling (style) and budget:
//   0 "None"        data block k at Start + k; not programmed where bad
//   1 "skip bb"     bad blocks skipped upward from Start
//   2 "BB map skip" data at the partition's end, laid downward from End over
//                   the good blocks; page 0 of each block is a map page
//   3 "BB map none" as 0, with a map page at page 0 of each block
// A map page carries the socket's bad-block table in the "Bbt0" field
// layout, in 528-byte sectors each coded with the GF(2^10) Reed-Solomon code;
// later power-ups read the map pages back as the devices' bad-block table.
// In program and verify jobs the highest map block changes places with
// logical block 0, so the host's first step writes the table block.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/ecc/ReedSolomon.h"

class BBMgr_MixedStyleMPF : public BadBlockMgr {
public:
    static constexpr uint32_t kPartitions = 16;
    // The map page's sectors: 512 table bytes, then 16 spare bytes holding
    // the signature at 2..5 and the parity at 6..15.
    static constexpr uint32_t kSectorBytes = 528;
    static constexpr uint32_t kSignatureAt = 514;
    static constexpr uint32_t kParityAt = 518;
    // Blocks one sector's table covers.
    static constexpr uint32_t kSectorBlocks = 2048;

    BBMgr_MixedStyleMPF(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                        uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                        uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                        uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_MixedStyleMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, uint16_t* pages[4]) override;
    int BB_TableGetNumPages() override;
    int BB_GetBadBlockInfo(uint8_t* info) override;
    // The reverse skip of a style 2 partition: per socket, the good block
    // that has as many good blocks above it, up to end, as logical has
    // blocks above it.
    virtual void Skip_Rev(uint32_t logical, uint32_t phys[4], uint32_t end);  // 40

    // The partition j (0 .. 15) that claims logical block b; kPartitions for
    // none.
    uint32_t FindPartition(uint32_t b) const;
    bool IsPartitionUsed(uint32_t j) const;

    uint32_t m_datafile_start[kPartitions];
    uint32_t m_part_start[kPartitions];
    uint32_t m_part_end[kPartitions];
    uint32_t m_part_length[kPartitions];
    uint32_t m_part_style[kPartitions];
    uint32_t m_part_max_bb[kPartitions];
    uint8_t* m_dut_page_buf[4];
    uint32_t m_BBTablepages;
    uint32_t m_BBTablepagesPerBlock;
    int32_t m_last_table_page[4];
    uint8_t* m_BadBlockInfo_p;
    const ecc::RsCode& m_rs;
    uint32_t m_bbmark_location;
    uint16_t m_bbmarkmask;
    uint32_t m_bbmap_block;
    uint8_t* m_swap_page_buf;
    // Computed by Initialize for this object's partitions.
    bool m_disturb_blank_check;

private:
    // The block's place on the device as partition j lays it out.
    uint32_t PositionIn(uint32_t j, uint32_t b) const { return b - m_datafile_start[j] + m_part_start[j]; }
    bool Swapping() const;
    uint32_t ListedCount(uint32_t d) const {
        return !m_bad_list[d] ? 0 : m_bad_listed[d] < m_bad_list_cap ? m_bad_listed[d] : m_bad_list_cap;
    }
    uint32_t Sectors() const { return m_page_buf_sz_bytes / kSectorBytes; }
    // The first used partition of style 2 or 3; kPartitions for none.
    uint32_t FirstMapPartition() const;
    void PartitionsRead(bool no_padding[kPartitions]);
    void PartitionsCheck(const bool no_padding[kPartitions]);
    void MapPageBuild(uint32_t d, uint32_t page, uint32_t position);
    bool SectorRead(uint32_t d, uint32_t pg, uint32_t s);
    uint8_t* BufferGet(uint32_t bytes, const char* text);
};
