// The shared body of the "Skip with Partition" schemes built on "Skip Bad
// Blocks": the image is laid out in up to P partitions that the host's
// "SMP Partition ..." settings give as page addresses, every DUT's bad blocks
// are skipped inside each partition, and each partition's spare blocks (for
// some members also every block outside the partitions) leave the program
// selection.
//
// A scheme of the family derives from BBMgr_SkipPartitioned<28> or <16> and
// states what sets it apart as a Rules record; settings and map rules of its
// own go in the hooks. Logical block b is image block b; a logical block
// without a physical block on a DUT (map entry kNoBlock) gets no page data
// there.
#pragma once
#include "schemes/partitioned/BBMgr_PartitionMaps.h"
#include "schemes/partitioned/PartitionCore.h"

template <uint32_t P>
class BBMgr_SkipPartitioned : public BBMgr_PartitionMaps<BBMgr_Skip> {
public:
    using BBMgr_PartitionMaps<BBMgr_Skip>::BBMgr_PartitionMaps;

    // The base Initialize, the scheme's own settings, the partition table
    // (read and checked), the selection with one SectorSelectApply, the maps,
    // and the code list when the scheme has one and it does not exist yet.
    void Initialize() override;
    int HasSpecialBBmark() override;

    // Entry n - 1 belongs to partition n; all in blocks.
    uint32_t m_part_start[P] = {};
    uint32_t m_part_end[P] = {};
    uint32_t m_part_length[P] = {};
    uint32_t m_part_size[P] = {};
    uint32_t m_part_bad_cnt[4][P] = {};
    uint32_t m_part_count = 0;
    uint32_t m_part_spare[P] = {};

protected:
    struct Rules {
        // The 64-entry code list with the three mark settings; without it
        // StdNand keeps its plain mark test.
        bool mark_codes;
        // The blocks outside every partition leave the program selection;
        // otherwise they keep the host's selection (and, having no physical
        // block, get no page data).
        bool outside_out;
        // Partition 1 holds boot copies: its blocks but the last are switched
        // on, the last off, and its Length becomes its size - 1.
        bool boot_partition;
    };
    virtual const Rules& SchemeRules() const = 0;
    // Settings of the scheme's own, read before the partition table.
    virtual void ReadSchemeSettings() {}
    // The MapBlocks rules; the skip rule with the "on DUT%d" line unless a
    // scheme says otherwise.
    virtual partition::MapRules SchemeMapRules() const;

    partition::PartitionTable Table();
    bool MapBlocks() override;

private:
    void ReadTable();
    void SelectBootPartition();
    // Partitions last down to first: each one's spare blocks, highest first.
    void TakeSparesOut(uint32_t first);
    // Ascending, every block below, between and above the partitions.
    void TakeOutsideOut();
};

extern template class BBMgr_SkipPartitioned<16>;
extern template class BBMgr_SkipPartitioned<28>;
