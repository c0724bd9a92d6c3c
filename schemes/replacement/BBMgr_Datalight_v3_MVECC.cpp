#include "schemes/replacement/BBMgr_Datalight_v3_MVECC.h"

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "bbm/ecc/MonahansEcc.h"
#include "ose.h"
#include "schemes/replacement/FlashFxReserve.h"

namespace {

const char kFile[] = "schemes/replacement/BBMgr_Datalight_v3_MVECC.cpp";

// Where the controller keeps each 512-byte sector's six check bytes: sector
// m at spare bytes 40 + 6 m.
constexpr uint32_t kSector = 512;
constexpr uint32_t kEccStart = 40;
constexpr uint32_t kEccBytes = 6;

uint32_t ReplacesEntry(uint32_t block, uint32_t) { return flashfx::kMapReplaces + block; }

}  // namespace

BBMgrDatalight_v3MVECC::BBMgrDatalight_v3MVECC(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_blk,
                                               uint32_t blk_bad_max, uint32_t main_words, uint32_t spare_words,
                                               FlashProgAPI* flashapi_p, uint8_t bus_width, uint32_t die_area_start,
                                               uint32_t die_image_start, uint32_t die_area_end, uint32_t die_image_end,
                                               uint32_t dev_avail_bytes, uint32_t bb_mark_offset)
    : BadBlockMgr(dev_blocks, image_blocks, pages_per_blk, blk_bad_max, main_words, spare_words, flashapi_p, bus_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_avail_bytes, bb_mark_offset),
      m_ReservedAreaStart(0),
      m_ReservedAreaBlocks(0),
      m_UserAreaStart(0),
      m_HeaderLogicalBlock(0),
      m_PageBufBytes(0),
      m_HeaderPage{{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}},
      m_FFPage(nullptr),
      m_SpecialBBmark(nullptr),
      m_HeaderBlock{0, 0, 0, 0},
      m_TopBlock(dev_blocks - 1) {}

BBMgrDatalight_v3MVECC::~BBMgrDatalight_v3MVECC() {
    dbgprintf("BBMgrDatalight_v3MVECC: dtor\n");
    flashfx::ReleaseHeaderPages(m_HeaderPage, m_FFPage);
    if (m_SpecialBBmark) m_flashapi_p->BufFree(m_SpecialBBmark);
    m_SpecialBBmark = nullptr;
}

BadBlockMgr* BBMgrDatalight_v3MVECC::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgrDatalight_v3MVECC>(p);
}

void BBMgrDatalight_v3MVECC::Initialize() {
    const uint32_t m = flashfx::DeviceReserveBlocks(m_dev_blocks);
    // The lists then hold every block the reserved area could take in.
    m_blk_bad_max = m;
    BadBlockMgr::Initialize();

    m_PageBufBytes = (m_page_size + m_spare_sz) * m_dev_word_size;
    flashfx::AllocateHeaderPages(m_HeaderPage, m_FFPage, m_PageBufBytes);
    m_ReservedAreaStart = m_dev_blocks - m;
    m_ReservedAreaBlocks = m;
    m_UserAreaStart = 0;
    m_HeaderLogicalBlock = flashfx::SetUpReservedArea(*this, m, __LINE__, kFile);
    // The check bytes of the last sector would lie past the page.
    if (m_spare_sz_bytes < kEccStart + kEccBytes * (m_mainarea_sz_bytes / kSector))
        Raise(552, __LINE__, kFile, "Spare area too small for the Monahans ECC");

    if (!m_SpecialBBmark && HasSpecialBBmark()) m_SpecialBBmark = flashfx::NewMarkCodeList(*this, __LINE__, kFile);
    flashfx::PostMaxUserDataSize(*this, m_HeaderLogicalBlock);
}

bool BBMgrDatalight_v3MVECC::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate();
}

bool BBMgrDatalight_v3MVECC::BMPBufferGenerate() {
    const uint32_t d = m_dev_blocks, m = m_ReservedAreaBlocks;
    const flashfx::TopDownLayout layout{
        {m_TopBlock, d - m, 0, ReplacesEntry}, {d - m, m, m_mainarea_sz_bytes, m_pages_per_blk}, m, 0};
    const bool stop =
        flashfx::GenerateTopDown(*this, layout, m_HeaderPage, m_PageBufBytes, m_HeaderBlock, __LINE__, kFile);
    for (int s = 0; s < 4; ++s)
        if (m_HeaderBlock[s] != kNoBlock)
            for (uint8_t* page : m_HeaderPage[s]) WriteSectorEcc(page);
    return stop;
}

// The code covers each sector's bytes as the page stores them, which is how
// the controller reads them back.
void BBMgrDatalight_v3MVECC::WriteSectorEcc(uint8_t* page) const {
    const uint32_t main = m_mainarea_sz_bytes;
    const uint8_t word = static_cast<uint8_t>(m_dev_word_size);
    for (uint32_t j = 0; j < main / kSector; ++j) {
        uint8_t ecc[kEccBytes];
        ECC_Monahans_6BYTE(page + kSector * j, ecc, word);
        // The controller stores the code as three 16-bit words on a 16-bit
        // bus, each byte pair exchanged like the rest of the page.
        uint8_t* at = page + main + kEccStart + kEccBytes * j;
        for (uint32_t q = 0; q < kEccBytes; ++q) at[q] = ecc[word == 2 ? q ^ 1u : q];
    }
}

void BBMgrDatalight_v3MVECC::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
    flashfx::TranslateBlock(*this, logical, m_HeaderLogicalBlock, m_HeaderBlock, m_UserAreaStart, m_ReservedAreaStart,
                            m_ReservedAreaBlocks, phys);
}

uint32_t BBMgrDatalight_v3MVECC::NumBlocksProgGet() { return m_HeaderLogicalBlock + 2; }

uint32_t BBMgrDatalight_v3MVECC::NumBlocksReadGet() { return m_HeaderLogicalBlock; }

uint32_t BBMgrDatalight_v3MVECC::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
    if (!m_prog_spare && block < m_HeaderLogicalBlock) return m_page_size;
    return m_page_size + m_spare_sz;
}

uint32_t BBMgrDatalight_v3MVECC::NumWordsReadPerPageGet(uint32_t, uint32_t) {
    return m_prog_spare ? m_page_size + m_spare_sz : m_page_size;
}

void BBMgrDatalight_v3MVECC::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* ptr[4],
                                         ImagePageInfo& info) {
    if (block < m_HeaderLogicalBlock) return BadBlockMgr::PageDataGet(block, page, mode, ptr, info);
    if (!flashfx::HeaderCopyData(block - m_HeaderLogicalBlock, page, m_HeaderPage, m_FFPage, mode, ptr))
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: bmp_copy<2 && bmp_copy>=0");
    WithholdFromUnmapped(m_HeaderBlock, mode, ptr);
}

void BBMgrDatalight_v3MVECC::NewImageDataNotify() {}

int BBMgrDatalight_v3MVECC::HasSpecialBBmark() { return m_dev_word_size == 2; }

uint16_t* BBMgrDatalight_v3MVECC::GetSpecialBBmark() { return m_SpecialBBmark; }

void BBMgrDatalight_v3MVECC::InsertParityBit(uint16_t& field, int mode, uint32_t bit) {
    uint32_t v = field;
    flashfx::InsertParityBitOrRaise(*this, v, 16, mode, bit, __LINE__, kFile);
    field = static_cast<uint16_t>(v);
}

void BBMgrDatalight_v3MVECC::InsertParityBit(uint32_t& field, int mode, uint32_t bit) {
    flashfx::InsertParityBitOrRaise(*this, field, 32, mode, bit, __LINE__, kFile);
}

void BBMgrDatalight_v3MVECC::ECC_Monahans_6BYTE(const uint8_t* data, uint8_t* ecc, uint8_t word_size) const {
    ::ECC_Monahans_6BYTE(data, ecc, word_size);
}

BBM_REGISTER_SCHEME("FlashFX Pro 3.0 with MarvelECC", 142, "schemes/replacement/BBMgr_Datalight_v3_MVECC.cpp",
                    BBMgrDatalight_v3MVECC::Construct)
