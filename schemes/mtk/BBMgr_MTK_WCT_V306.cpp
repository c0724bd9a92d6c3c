#include "schemes/mtk/BBMgr_MTK_WCT_V306.h"

#include <cstring>

namespace {

const BBMgr_MTK_WCTBase::Variant kV306 = {
    "schemes/mtk/BBMgr_MTK_WCT_V306.cpp",
    true,                             // mode 1 without an FS partition: all partitions are code partitions
    false,                            // header and pattern selection changes wait for the code partitions
    BBMgr_MTK_WCT_V306::kAttrRotate,  // FDM5: rotated by one
    BBMgr_MTK_WCT_V306::kAttrBImage,
    // Mode 1: attribute 0x40 gives a next-block list as 0x01 does.
    BBMgr_MTK_WCTBase::kAttrNextBlockList | BBMgr_MTK_WCT_V306::kAttrRotate,
};

}  // namespace

BBMgr_MTK_WCT_V306::BBMgr_MTK_WCT_V306(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                       uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                       FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                       uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                       uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_MTK_WCTBase(kV306, dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words,
                        flashapi_p, bus_width, die_area_start, die_image_start, die_area_end, die_image_end,
                        dev_avail_bytes, bb_mark_offset),
      m_ex_header_data(nullptr) {}

BBMgr_MTK_WCT_V306::~BBMgr_MTK_WCT_V306() {
    delete[] m_ex_header_data;
    m_ex_header_data = nullptr;
}

BadBlockMgr* BBMgr_MTK_WCT_V306::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MTK_WCT_V306>(p); }

void BBMgr_MTK_WCT_V306::Initialize() {
    BBMgr_MTK_WCTBase::Initialize();
    if (LayoutMode() != kModeExHeader || m_ex_header_data) return;
    m_ex_header_data = new uint8_t[kExHeaderBytes];
    std::memset(m_ex_header_data, 0xFF, kExHeaderBytes);
}

void BBMgr_MTK_WCT_V306::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!Fdm5()) return;
    for (uint32_t d = 0; d < 4; ++d) ClearRemapRecords(d);
}

const uint8_t* BBMgr_MTK_WCT_V306::ExHeaderOf(uint32_t d) {
    GetExtBlkData(m_ex_header_data);
    PatchExHeader(m_ex_header_data, d);
    return m_ex_header_data;
}

// The page's part of its own ex-header goes through the shared buffer at its
// place there, so that the fields that fall into it are patched.
void BBMgr_MTK_WCT_V306::PatchExHeaderPart(uint32_t d, const ExHeaderPart& part, uint8_t* page) {
    std::memcpy(m_ex_header_data + part.from, page + part.at, part.bytes);
    PatchExHeader(m_ex_header_data, d);
    std::memcpy(page + part.at, m_ex_header_data + part.from, part.bytes);
}

BBM_REGISTER_SCHEME("MTK WCT/SE2/CS5 Style V306", 185, "schemes/mtk/BBMgr_MTK_WCT_V306.cpp",
                    BBMgr_MTK_WCT_V306::Construct)
