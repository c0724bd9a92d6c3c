// The per-DUT block maps of the skip schemes that place blocks themselves:
// one physical block per logical block, BadBlockMgr::kNoBlock where a
// logical block has no physical block on that DUT. The maps are host
// buffers that the schemes keep for the life of the object.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

// Takes each map that is still null from the host (s.m_dev_blocks entries)
// and sets every entry of a new map to kNoBlock, so that a translation
// before the first power-up finds no block rather than stale memory. A
// failed allocation raises 553 naming file, with the scheme's text or "No
// Enough memory allocated\n".
void AllocateBlockMaps(BadBlockMgr& s, uint32_t* maps[4], const char* file,
                       const char* no_memory_text = "No Enough memory allocated\n");

// Every entry of the four maps to kNoBlock (maps not yet taken are left out).
void ClearBlockMaps(uint32_t* const maps[4], uint32_t blocks);
