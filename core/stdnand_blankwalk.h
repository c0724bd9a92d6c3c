// The block walk shared by the processor and state-machine blank checks.
#pragma once
#include <cstring>

#include "bbm/BadBlockMgr.h"
#include "core/stdnand.h"

namespace stdnand_detail {

// Walks the blocks the scheme programs that the host selected (the processor
// path adds the host's block offset, the state-machine path does not). When
// the scheme disturbs the blank check, each block is checked only on the
// sockets for which the scheme has data in its first page, the others parked
// for the block. check(block, die_blocks, page) answers 0 or the job's result;
// a nonzero answer ends the walk. Answers 0, 1 (aborted) or check's answer.
template <typename PageCheck>
int BlankCheckBlocks(StdNand& n, uint32_t pages, bool add_offset, const char* file, PageCheck check) {
    FlashProgAPI* host = n.m_flashapi_p;
    uint8_t* work = nullptr;
    ImagePageInfo window{};
    const uint32_t block_bytes = n.m_PagesPerBlock * n.m_PageBytes;
    if (n.m_bb_mgr_p->BBMDisturbBlankCheck()) {
        const uint32_t size = 2 * n.m_PageBytes;
        work = static_cast<uint8_t*>(host->BufAlloc(size));
        if (!work) host->ExceptionThrow(553, __LINE__, file, "No Enough Memory!");
        std::memset(work, 0xFF, size);
        window.buf = work;
        // The window claims only what the buffer holds; the scheme is asked
        // for page 0 alone.
        window.buf_last = work + size - 1;
        window.num_blocks = 1;
    }

    const uint32_t end = n.m_bb_mgr_p->NumBlocksProgGet();
    const uint32_t dies = ModeDieCount(n.m_parms_p->mode_flags);
    const uint32_t offset = add_offset ? static_cast<uint32_t>(n.m_BlockOffset) : 0;
    int result = 0;
    for (uint32_t b = 0; b < end && result == 0; ++b) {
        if (!host->SectorSelectedChk(1, b + offset)) continue;
        if (host->SysEvtChk()) {
            result = 1;
            break;
        }
        bool parked = false;
        if (work) {
            window.first_block = b;
            window.img_offset = b * block_bytes;
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
            uint8_t* ptr[4] = {nullptr, nullptr, nullptr, nullptr};
            n.m_bb_mgr_p->PageDataGet(b, 0, mode, ptr, window);
            const uint32_t live = n.CheckDutlife(mode, ptr) & 0xF;
            if (live == 0) continue;
            if (live != 0xF) {
                parked = true;
                if (!n.SetDutsState(live)) {
                    n.SetDutsState(0xFF);
                    continue;
                }
            }
        }

        uint32_t phys[4] = {b, b, b, b};
        uint32_t die_blocks[4] = {b, b, b, b};
        uint32_t die_idx[4] = {0, 0, 0, 0};
        n.BlockNumTranslate(b, phys, die_blocks, die_idx);
        for (uint32_t die = 0; die < dies && result == 0; ++die) {
            if (!n.CheckDieExist(die, die_idx) || !n.SwitchToDie(die, die_idx)) continue;
            for (uint32_t p = 0; p < pages && result == 0; ++p)
                result = check(b, static_cast<const uint32_t*>(die_blocks), p);
        }
        if (parked) n.SetDutsState(0xFF);
    }

    if (work) host->BufFree(work);
    return result;
}

}  // namespace stdnand_detail
