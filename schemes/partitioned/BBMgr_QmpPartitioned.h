// The shared body of the sixteen-partition "QMP Partition" schemes built on
// "Qualcomm MSM6100 style": the image is laid out in up to sixteen partitions
// of device blocks that the host's settings define, every DUT's bad blocks
// are skipped inside each partition, the blocks without partition data leave
// the program selection, and StdNand gets a special bad-block-mark code list.
//
// A scheme of the family derives from this class and states what sets it
// apart as a Rules record (setting names, the selection's tail, the MapBlocks
// line, the code-list builder); page rules and settings of its own go in the
// hooks. Logical block b is image block b; a logical block without a physical
// block on a DUT (map entry kNoBlock) gets no page data there.
#pragma once
#include "schemes/partitioned/BBMgr_Qualcomm.h"
#include "schemes/partitioned/PartitionCore.h"

class BBMgr_QmpPartitioned : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    // Releases the maps and then the code list (host buffers).
    ~BBMgr_QmpPartitioned() override;

    // The base Initialize, the partition table (read and checked), the
    // scheme's own settings, the selection, the maps, and the code list when
    // it does not exist yet (a repeated Initialize keeps it).
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4], ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    // The base check, then the maps; answers true when the base check or a
    // MapBlocks report got a stop from the host.
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override;
    uint16_t* GetSpecialBBmark() override;

    // Entry n - 1 belongs to partition n.
    uint32_t m_part_start[partition::kQmpPartitions] = {};
    uint32_t m_part_end[partition::kQmpPartitions] = {};
    uint32_t m_part_length[partition::kQmpPartitions] = {};
    uint32_t m_part_size[partition::kQmpPartitions] = {};
    uint32_t m_part_bad_cnt[4][partition::kQmpPartitions] = {};
    uint16_t* m_bbmark_codes = nullptr;
    uint32_t* m_blk_map[4] = {nullptr, nullptr, nullptr, nullptr};

protected:
    struct Rules {
        const partition::SettingNames& settings;
        partition::Tail tail;
        const char* not_enough;  // the MapBlocks line
        // Builds the code list; null: none (HasSpecialBBmark still answers).
        uint16_t* (*build_marks)(BadBlockMgr& s);
    };
    virtual const Rules& SchemeRules() const = 0;
    // The rules of the schemes with the fixed 64-entry code list and the
    // "on DUT%d" line (ids 153, 190, 221).
    static const Rules kCodes64DutLine;
    // Settings of the scheme's own, read after the partition table.
    virtual void ReadSchemeSettings() {}
    // The physical blocks a page of logical receives on each DUT; kNoBlock:
    // no page data there. The block map unless a scheme says otherwise.
    virtual void DataBlocks(uint32_t logical, uint32_t phys[4]);

    // Nulls the page pointers of the DUTs that DataBlocks gives no block.
    void WithholdUnmapped(uint32_t logical, DATA_MODE_E& mode, uint8_t* ptr[4]);
    partition::PartitionTable Table();
    bool MapBlocks();
};
