// The placement of blocks that a target looks for at the device end (boot
// headers, bad-block tables): counted downward from a top block, so that
// they stay at the top whatever the DUT's bad blocks below them.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

// phys[d] = the (top - logical)-th good block of DUT d counted downward
// from top (0 = the highest good block at or below top): logical top takes
// the highest good block, top - 1 the next good block below it, and so on.
// Only DUT d's listed bad blocks at or below top count. A walk that runs
// below block 0 gives BadBlockMgr::kNoBlock. logical must not exceed top.
void TopDownGoodBlockWalk(const BadBlockMgr& s, uint32_t logical, uint32_t top, uint32_t phys[4]);
