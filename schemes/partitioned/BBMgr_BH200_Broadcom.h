// "BroadCom XOR Remapping": the processor sees the NAND main area at the top
// of a 512 MiB window with address bits 22 to 28 inverted, so the image is
// laid out in processor order: logical block r is the block the processor
// finds at m_dwStartOffset + r x (main bytes per block). The sixteen "QMP
// Partition %d ..." partitions count logical blocks; each DUT's bad blocks
// are converted into logical blocks, skipped inside each partition, and the
// result converted back into a device block.
#pragma once
#include "schemes/partitioned/BBMgr_QmpPartitioned.h"

class BBMgr_BH200_Broadcom : public BBMgr_QmpPartitioned {
public:
    using BBMgr_QmpPartitioned::BBMgr_QmpPartitioned;
    ~BBMgr_BH200_Broadcom() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    // The base check, the logical bad lists, then the maps.
    bool BadBlocksReadNotify() override;
    // No code list: the plain mark test.
    int HasSpecialBBmark() override;

    // The address bits the processor sees inverted.
    static constexpr uint32_t kXorMask = 0x1FC00000u;
    // Logical block of device block b and device block of logical block r.
    uint32_t LogicalOf(uint32_t b) const;
    uint32_t DeviceOf(uint32_t r) const;

    // Per DUT: its listed bad blocks as logical blocks (block) with the
    // device block they came from (repl), ascending; room for m_blk_bad_max.
    BadBlkTable* m_bad_logical[4] = {nullptr, nullptr, nullptr, nullptr};
    uint32_t m_dwStartOffset = 0;

protected:
    const Rules& SchemeRules() const override;
    // The start offset, and the refusal of partitions above the 512 MiB
    // window.
    void ReadSchemeSettings() override;

private:
    uint32_t BlockBytes() const;
    void StartOffsetSet();
};
