#include "schemes/replacement/BBMgr_Datalight_v41_OMAP.h"

#include <cstdio>

#include "ProgAPI.h"
#include "ose.h"

namespace {

// The spare byte of each header page that the OMAP flash manager expects
// cleared.
constexpr uint32_t kClearedSpareByte = 3;

}  // namespace

BBMgrDatalight_v41_OMAP::BBMgrDatalight_v41_OMAP(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                                 uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                                 FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                                 uint32_t die_image_start, uint32_t die_area_end,
                                                 uint32_t die_image_end, uint32_t dev_avail_bytes,
                                                 uint32_t bb_mark_offset)
    : BBMgrDatalight_v3(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                        bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                        bb_mark_offset),
      m_EccPos(2),
      m_OmapEccBlockCnt(4) {
    dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
}

BBMgrDatalight_v41_OMAP::~BBMgrDatalight_v41_OMAP() { dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }

BadBlockMgr* BBMgrDatalight_v41_OMAP::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrDatalight_v41_OMAP>(p);
}

void BBMgrDatalight_v41_OMAP::Initialize() {
    dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
    BBMgrDatalight_v3::Initialize();

    m_OmapEccBlockCnt = 4;
    m_flashapi_p->SFValueGet("OMAP ECC Block Cnt", &m_OmapEccBlockCnt);

    m_EccPos = 2;
    char line[112];
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("ECC store from", &v)) {
        // The devices keep three bytes per 512-byte sector behind it.
        const int64_t limit = int64_t{m_spare_sz_bytes} - 3 * int64_t{m_mainarea_sz_bytes / 512};
        if (v < limit) {
            m_EccPos = static_cast<uint16_t>(v);
        } else {
            std::snprintf(line, sizeof line, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                          static_cast<int>(v), static_cast<int>(limit - 1));
            m_flashapi_p->EvtLogPost(line);
        }
    }
    std::snprintf(line, sizeof line, "OMAP ECC result store from #%d byte of spare area, 0 based.\n", m_EccPos);
    m_flashapi_p->EvtLogPost(line);
}

void BBMgrDatalight_v41_OMAP::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                          ImagePageInfo& info) {
    BBMgrDatalight_v3::PageDataGet(block, page, mode, ptr, info);
    if (block < m_HeaderLogicalBlock || page != 0 || m_spare_sz_bytes <= kClearedSpareByte) return;
    for (int s = 0; s < 4; ++s) {
        if (!ptr[s]) continue;
        BBMgr_SwapEndian(ptr[s], m_PageBufBytes, nullptr, 0);
        ptr[s][m_mainarea_sz_bytes + kClearedSpareByte] = 0x00;
        BBMgr_SwapEndian(ptr[s], m_PageBufBytes, nullptr, 0);
    }
}

uint8_t BBMgrDatalight_v41_OMAP::QueryExpOnChipECCState(int block) {
    return block < static_cast<int32_t>(m_OmapEccBlockCnt) ? 0 : 0x0F;
}

BBM_REGISTER_SCHEME("FlashFX Pro 4.1 with OMAP", 212, "schemes/replacement/BBMgr_Datalight_v41_OMAP.cpp",
                    BBMgrDatalight_v41_OMAP::Construct)
