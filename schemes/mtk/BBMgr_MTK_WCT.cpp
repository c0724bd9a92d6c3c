#include "schemes/mtk/BBMgr_MTK_WCT.h"

#include <cstring>

namespace {

const BBMgr_MTK_WCTBase::Variant kWct = {
    "schemes/mtk/BBMgr_MTK_WCT.cpp",
    false,                                  // mode 1 without an FS partition: no code partitions
    true,                                   // header and pattern selection changes applied as they are made
    0,                                      // no partition rotated
    0,                                      // no B-Image
    BBMgr_MTK_WCTBase::kAttrNextBlockList,  // mode 1: only attribute 0x01 gives a next-block list
};

}  // namespace

BBMgr_MTK_WCT::BBMgr_MTK_WCT(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                             uint32_t main_words, uint32_t spare_words, FlashProgAPI* flashapi_p, uint8_t bus_width,
                             uint32_t die_area_start, uint32_t die_image_start, uint32_t die_area_end,
                             uint32_t die_image_end, uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BBMgr_MTK_WCTBase(kWct, dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p,
                        bus_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes,
                        bb_mark_offset),
      m_ex_header_data{} {}

BBMgr_MTK_WCT::~BBMgr_MTK_WCT() {
    for (uint8_t*& ex : m_ex_header_data) {
        delete[] ex;
        ex = nullptr;
    }
}

BadBlockMgr* BBMgr_MTK_WCT::Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_MTK_WCT>(p); }

void BBMgr_MTK_WCT::Initialize() {
    BBMgr_MTK_WCTBase::Initialize();
    if (LayoutMode() != kModeExHeader) return;
    for (uint8_t*& ex : m_ex_header_data)
        if (!ex) ex = new uint8_t[kExHeaderBytes]();
}

bool BBMgr_MTK_WCT::BadBlocksReadNotify() {
    if (BBMgr_MTK_WCTBase::BadBlocksReadNotify()) return true;
    if (LayoutMode() == kModeExHeader) MakeExHeaderPage();
    return false;
}

void BBMgr_MTK_WCT::MakeExHeaderPage() {
    for (uint32_t d = 0; d < 4; ++d) {
        if (!m_ex_header_data[d]) continue;
        GetExtBlkData(m_ex_header_data[d]);
        PatchExHeader(m_ex_header_data[d], d);
    }
}

const uint8_t* BBMgr_MTK_WCT::ExHeaderOf(uint32_t d) { return m_ex_header_data[d]; }

void BBMgr_MTK_WCT::PatchExHeaderPart(uint32_t d, const ExHeaderPart& part, uint8_t* page) {
    std::memcpy(page + part.at, m_ex_header_data[d] + part.from, part.bytes);
}

BBM_REGISTER_SCHEME("MTK WCT/SE2/CS5 Style", 178, "schemes/mtk/BBMgr_MTK_WCT.cpp", BBMgr_MTK_WCT::Construct)
