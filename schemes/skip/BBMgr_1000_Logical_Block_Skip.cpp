// "1000 Logical Block Skip": zones of 1000 logical blocks in 1024 physical
// ones, zone 0 holding logical block 0 besides its 1000.
#include "schemes/skip/LogicalBlockZoneSkip.h"

namespace {

// A zone fails at 23 bad blocks although zones 1 and up have 24 spare
// blocks (zone 0 has 23): the target's limit, kept.
constexpr ZoneRecord k1000Logical = {"BBMgr_1000_Logical_Block_Skip", "schemes/skip/BBMgr_1000_Logical_Block_Skip.cpp",
                                     1, 22, 53};

}  // namespace

using BBMgr_1000_Logical_Block_Skip = LogicalBlockZoneSkip<k1000Logical>;

BBM_REGISTER_SCHEME("1000 Logical Block Skip", 21, "schemes/skip/BBMgr_1000_Logical_Block_Skip.cpp",
                    BBMgr_1000_Logical_Block_Skip::Construct)
