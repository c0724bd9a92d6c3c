// The shared body of the Qualcomm partition schemes whose image carries its
// partition data behind a leading offset ("QMP Data Offset", a whole number
// of blocks D): M partitions numbered from 0 ("QMP Max Partitions", "QMP
// Partition %d ..." in device blocks), logical (image) block Start + D + k of
// a partition programmed into the partition's k-th good block, the blocks
// without partition data out of the program selection, and a 64-entry code
// list with the "BB Mark position" setting.
//
// A scheme derives from this class and states its MapBlocks rules and code
// list position as a Rules record. A logical block without a physical block
// on a DUT (map entry kNoBlock) gets no page data there.
#pragma once
#include <array>

#include "schemes/partitioned/BBMgr_PartitionMaps.h"
#include "schemes/partitioned/PartitionCore.h"

class BBMgr_QmpOffsetPartitioned : public BBMgr_PartitionMaps<BBMgr_Qualcomm> {
public:
    using BBMgr_PartitionMaps<BBMgr_Qualcomm>::BBMgr_PartitionMaps;
    // Releases the partition arrays.
    ~BBMgr_QmpOffsetPartitioned() override;

    void Initialize() override;

    // Arrays of m_part_max entries; entry i is partition i.
    uint32_t* m_part_start = nullptr;
    uint32_t* m_part_end = nullptr;
    uint32_t* m_part_length = nullptr;
    uint32_t* m_part_size = nullptr;
    uint32_t* m_part_bad_cnt[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t m_part_max = 0;
    // Bus words, spare areas included (bytes on an 8-bit bus).
    uint32_t m_data_offset = 0;
    uint32_t m_data_offset_blks = 0;

protected:
    struct Rules {
        // The MapBlocks rules; the data offset is filled in from the setting.
        partition::MapRules map;
        // On a 16-bit bus the "BB Mark position" entry is the position / 2.
        bool word_position_halved;
    };
    virtual const Rules& SchemeRules() const = 0;

    partition::PartitionTable Table();
    bool MapBlocks() override;

private:
    std::array<uint32_t**, 8> PartitionArrays();
    void AllocPartitionArrays(uint32_t count);
    void FreePartitionArrays();
    void CheckDataOffset();
    void SelectDataBlocks();
    uint16_t* BuildMarkCodes();
};
