// "Skip MPF BTSS": the image in up to sixteen partitions of device blocks,
// every socket's bad blocks skipped inside each partition, and two
// information pages per socket that the BTSS boot loader reads from logical
// block 0: the bad-block list (pages 0, 1 and 2, three copies) and the status
// page (page 3), each with a CRC-16 over its fields and a BCH t = 8 code per
// 512-byte sector in the spare area. The pages are built in the host's work
// space whenever the bad blocks are known.
#pragma once
#include "schemes/partitioned/BBMgr_QmpPartitioned.h"

class BBMgr_MPF_BTTS : public BBMgr_QmpPartitioned {
public:
    BBMgr_MPF_BTTS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                   uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                   uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                   uint32_t dev_avail_bytes, uint32_t bb_mark_offset);
    ~BBMgr_MPF_BTTS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // The partitions with their four settings, a selection of block 0 and the
    // partitions' data blocks, and the work space: 545 "Work Space not large
    // enough, check Database !!!" below eight pages (two per socket).
    void Initialize() override;
    // Pages 0 .. 3 of logical block 0 carry the socket's information pages.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    // The base check, the maps when it passed, then the pages of every DUT,
    // active or not, whatever the answer; answers true when the base check or
    // a MapBlocks report got a stop from the host.
    bool BadBlocksReadNotify() override;
    // No list of its own: StdNand's default mark reading.
    int HasSpecialBBmark() override;

    const uint32_t m_main_bytes;
    const uint32_t m_spare_bytes;
    const uint32_t m_page_bytes;
    const uint32_t m_block_bytes;
    // Read and required; the boot loader takes nothing from it.
    uint32_t m_part_attribute[partition::kQmpPartitions] = {};
    uint32_t m_workspace_size = 0;
    uint8_t* m_workspace = nullptr;

protected:
    const Rules& SchemeRules() const override;

private:
    uint8_t* ListPage(uint32_t d) const { return m_workspace + 2 * d * m_page_bytes; }
    uint8_t* StatusPage(uint32_t d) const { return m_workspace + (2 * d + 1) * m_page_bytes; }
    void BuildListPage(uint32_t d);
    void BuildStatusPage(uint32_t d);
    void PlaceSectorCodes(uint8_t* page) const;
};
