#include "schemes/mtk/BBMgr_MTK_FDM45.h"

namespace {

const char kFile[] = "schemes/mtk/BBMgr_MTK_FDM45.cpp";

// The list pages count partitions in 32 bits and tag flag 2 RESB; no debug lines.
const BBMgr_MTK_FileTrans::Variant kFdm45 = {kFile, "MRFlag", true, 4, true, false};

}  // namespace

BBMgr_MTK_FDM45::BBMgr_MTK_FDM45(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                 uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                 FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                 uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                 uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_MTK_FileTrans(kFdm45, dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                          flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                          dev_avail_bytes, bb_mark_offset),
      m_version(0),
      m_feature_set(0) {}

BadBlockMgr* BBMgr_MTK_FDM45::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MTK_FDM45>(p); }

void BBMgr_MTK_FDM45::Initialize() {
    BadBlockMgr::Initialize();
    ReadPartitionSettings();
    SFValueGetPrivate("Version", &m_version, __LINE__, kFile);
    SFValueGetPrivate("Feature set", &m_feature_set, __LINE__, kFile);
    m_fota = (m_feature_set & 1) == 0;
    m_spare_v2 = m_version == 2;
    FinishInitialize();
}

void BBMgr_MTK_FDM45::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                  ImagePageInfo& info) {
    // Pages 0 to 2 of partition 2's first block carry the FOTA super block;
    // the boot page comes first.
    const bool fota_page =
        m_fota && block < m_FS_Start && block == m_part_start[1] && page <= 2 && !(block == 0 && page == 0);
    if (!fota_page) {
        BBMgr_MTK_FileTrans::PageDataGet(block, page, mode, ptr, info);
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    ServePatched(block, mode, ptr, [&](uint32_t d, uint8_t* pg) {
        // The header page keeps the image's spare bytes.
        if (page == 0) {
            mtk::PatchFotaHeader(pg);
            return;
        }
        if (page == 1)
            PatchSpacePage(pg, d);
        else
            PatchListPage(pg, d, 2);
        RebuildSpare(pg, false, 0);
    });
}

// Partitions 3 to 16 in fourteen entries; the slot in front of entry 10 is
// unused in this layout.
void BBMgr_MTK_FDM45::PatchSpacePage(uint8_t* page, uint32_t d) const {
    mtk::SpaceEntry entries[14] = {};
    for (uint32_t i = 0; i < 14; ++i) {
        const uint32_t k = 2 + i;
        if (k < m_Codepart_num)
            entries[i] =
                mtk::SpaceEntryOf(m_blk_map[d], m_dev_blocks, m_part_start[k], m_part_size[k], m_part_maxblk[k]);
    }
    uint8_t slot[16];
    for (uint8_t& b : slot) b = 0xFF;
    mtk::PatchSpacePage(page, m_Codepart_num - 2, entries, slot);
}

BBM_REGISTER_SCHEME("MTK NAND FDM 4.5", 157, "schemes/mtk/BBMgr_MTK_FDM45.cpp", BBMgr_MTK_FDM45::Construct)
