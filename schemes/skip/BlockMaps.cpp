#include "schemes/skip/BlockMaps.h"

#include "ProgAPI.h"

void AllocateBlockMaps(BadBlockMgr& s, uint32_t* maps[4], const char* file, const char* no_memory_text) {
    const uint32_t blocks = s.m_dev_blocks;
    for (int d = 0; d < 4; ++d) {
        if (maps[d]) continue;
        maps[d] = static_cast<uint32_t*>(s.m_flashapi_p->BufAlloc(blocks * 4u));
        if (!maps[d]) s.m_flashapi_p->ExceptionThrow(553, __LINE__, file, no_memory_text);
        for (uint32_t l = 0; l < blocks; ++l) maps[d][l] = BadBlockMgr::kNoBlock;
    }
}

void ClearBlockMaps(uint32_t* const maps[4], uint32_t blocks) {
    for (int d = 0; d < 4; ++d)
        if (maps[d])
            for (uint32_t l = 0; l < blocks; ++l) maps[d][l] = BadBlockMgr::kNoBlock;
}
