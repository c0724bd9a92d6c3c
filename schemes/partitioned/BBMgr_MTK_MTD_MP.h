// "MTK_MTD_MP": up to 32 partitions whose data are packed one after the
// other in the image, each placed on the device from a physical start of its
// own. Data block k of partition j goes to the good block whose rank among
// the socket's good blocks, counted from device block 0, is the partition's
// physical start plus k; there is no map, the rank is walked on every call.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
public:
    static constexpr uint32_t kPartitions = 32;

    BBMgr_MTK_MTD_MP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                     uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                     uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                     uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_MTK_MTD_MP() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    bool IsPartitionUsed(uint32_t j) const { return m_phy_start[j] != kNoBlock; }
    // The first used partition whose data hold logical block l; kPartitions
    // for none.
    uint32_t PartitionOf(uint32_t l) const;

    uint32_t m_phy_start[kPartitions];   // rank of the first block; kNoBlock: unused
    uint32_t m_data_start[kPartitions];  // first image block of the data
    uint32_t m_data_size[kPartitions];   // image blocks of the data

private:
    uint32_t BlockBytes() const { return m_mainarea_sz_bytes * m_pages_per_blk; }
    void PhysicalRangesCheck();
};
