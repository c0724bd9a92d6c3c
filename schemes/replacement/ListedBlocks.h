// What the table-block replacement schemes look up in a DUT's bad-block
// list: whether a block is listed, the replacement a listed block was given,
// and the good blocks counted down from a top block, where these schemes
// keep their tables and take their replacements.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace replacement {

// True when block is on DUT d's bad-block list.
bool Listed(const BadBlockMgr& s, uint32_t d, uint32_t block);

// The replacement of the first entry of DUT d's list whose block is
// logical; logical itself when the list does not hold it.
uint32_t ListedReplacement(const BadBlockMgr& s, uint32_t d, uint32_t logical);

// The k-th good block (k >= 1) of DUT d counted downward from end - 1 (k = 1:
// the highest good block below end); BadBlockMgr::kNoBlock when fewer than k
// good blocks lie below end.
uint32_t GoodBlockCountingDown(const BadBlockMgr& s, uint32_t d, uint32_t k, uint32_t end);

}  // namespace replacement
