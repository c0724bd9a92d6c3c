// "Generic Multiple Partition": up to sixteen partitions from the "QMP
// Partition %d ..." settings, in device blocks, with every DUT's bad blocks
// skipped inside each partition. Only partition data is ever programmed:
// Initialize takes the whole device out of the program selection and switches
// on exactly the data blocks of each used partition.
//
// Contract for the schemes that derive from it or are built the same way:
//  - after Initialize the program selection holds exactly the data blocks
//    (Start .. Start + Length - 1) of the used partitions, the erase selection
//    is as the host left it, no SectorSelectApply has been made (a derived
//    Initialize that changes the selection further makes the call itself when
//    it needs one), the four maps exist and the nine-entry code list is built
//    (kept by a repeated Initialize);
//  - after each bad-block reading whose base check passed, m_blk_map holds
//    the four maps of MapBlocks ("Not enough blocks in partition %d on DUT%d
//    \n" for a partition without room for its bad blocks);
//  - BlockNumTranslate is a pure look-up of those maps (kNoBlock outside
//    every partition), which a derived class may call for the logical blocks
//    it leaves to the partitions.
#pragma once
#include "schemes/partitioned/BBMgr_QmpPartitioned.h"

class BBMgr_GenericMPF : public BBMgr_QmpPartitioned {
public:
    using BBMgr_QmpPartitioned::BBMgr_QmpPartitioned;
    ~BBMgr_GenericMPF() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    // The nine-entry list serves pages of up to 512 main words only.
    int HasSpecialBBmark() override;

protected:
    const Rules& SchemeRules() const override;
};
