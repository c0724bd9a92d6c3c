// "1000 Logical Block Skip 2.0": zones of exactly 1000 logical blocks in 1024
// physical ones.
#include "schemes/skip/LogicalBlockZoneSkip.h"

namespace {

// The base limit alone would let 25 to 40 bad blocks into one zone of 24
// spare blocks: two logical blocks would share a block, or the last one would
// run past the device mid-job. A socket fails at 25 bad blocks in a zone.
constexpr ZoneRecord k2_1000Logical = {"BBMgr_2_1000_LogBlock_Skip", "schemes/skip/BBMgr_2_1000_LogBlock_Skip.cpp", 0,
                                       kZoneSpareBlocks, 0};

}  // namespace

using BBMgr_2_1000_LogBlock_Skip = LogicalBlockZoneSkip<k2_1000Logical>;

BBM_REGISTER_SCHEME("1000 Logical Block Skip 2.0", 54, "schemes/skip/BBMgr_2_1000_LogBlock_Skip.cpp",
                    BBMgr_2_1000_LogBlock_Skip::Construct)
