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
#include "schemes/partitioned/BBMgr_PartitionMaps.h"
#include "schemes/partitioned/PartitionCore.h"

class BBMgr_QmpPartitioned : public BBMgr_PartitionMaps<BBMgr_Qualcomm> {
public:
    using BBMgr_PartitionMaps<BBMgr_Qualcomm>::BBMgr_PartitionMaps;

    // The base Initialize, the partition table (read and checked), the
    // scheme's own settings, the selection, the maps, and the code list when
    // it does not exist yet (a repeated Initialize keeps it).
    void Initialize() override;

    // Entry n - 1 belongs to partition n.
    uint32_t m_part_start[partition::kQmpPartitions] = {};
    uint32_t m_part_end[partition::kQmpPartitions] = {};
    uint32_t m_part_length[partition::kQmpPartitions] = {};
    uint32_t m_part_size[partition::kQmpPartitions] = {};
    uint32_t m_part_bad_cnt[4][partition::kQmpPartitions] = {};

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

    partition::PartitionTable Table();
    bool MapBlocks() override;
};
